// The settings file: its rows after a first start, reloads, and the files it must survive.
// No session bus here, so the password stays in its row.
#include "core/AppPreferences.h"
#include "platform/Dialogs.h"
#include "support/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using SettingsFile::query;
using SettingsFile::settingsRows;

// A failing QVERIFY inside this helper only returns from the helper. The failure is recorded, but
// the calling test keeps running.
void run(const QString &file, const QString &sql)
{
    QVERIFY(SettingsFile::run(file, sql));
}

// These are the rows a first start writes, as (settings_id, key, value) in id order, which is what
// settingsRows returns. Tests copy this list and edit one cell; index 3 is username.
const QList<QStringList> kDefaultRows = {
    {"1", "first_run", "yes"}, {"2", "show_login_info", "yes"}, {"3", "auto_login", "no"},
    {"4", "username", "username"}, {"5", "password", "password"}, {"6", "win_left", "100"},
    {"7", "win_top", "100"}, {"8", "win_width", "1360"}, {"9", "win_height", "960"},
    {"10", "sure_dialog", "yes"},
};

} // namespace

// A keyring is unreachable here, so the password is stored in the settings file like every other
// value.
class tst_AppPreferences : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // This is set anew by init() for each test and data row. Every case therefore starts with no
    // settings folder or file.
    QString dataHome;
    QString folder() const { return dataHome + QStringLiteral("/Quillora"); }
    // Derived the same way the program is expected to derive it from XDG_DATA_HOME. The first test
    // compares it with AppPreferences::settingsFilePath().
    QString file() const { return folder() + QStringLiteral("/settings.dat"); }

    // A settings file made by a first start, closed again.
    void firstStart()
    {
        // prefs is destroyed at the end of this scope, so the file is closed before the caller
        // edits it through sqlite.
        AppPreferences prefs;
        prefs.loadPreferences();
        QVERIFY(QFile::exists(file()));
    }

private slots:
    // The test responder answers every dialog at once with the action button, so no dialog blocks
    // a test and each one is only recorded. Unsetting the session bus address keeps the keyring
    // out of every test.
    void initTestCase()
    {
        QVERIFY(home.isValid());
        SettingsFile::pointHomeAt(home.path());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
    }

    void init()
    {
        // The static counter gives data1, data2, … under one temporary home, so no test sees a
        // file left by an earlier one.
        static int n = 0;
        dataHome = home.path() + QStringLiteral("/data%1").arg(++n);
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        // Dialog counts are asserted per test, so earlier dialogs are forgotten here.
        Dialogs::clearRecorded();
    }

    // The read-only case leaves the folder at 0500. QTemporaryDir could not delete inside it
    // without this.
    void cleanup()
    {
        // Leave nothing read-only behind for the temporary folder's removal.
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void firstStartCreatesTheFileWithItsTablesAndDefaultRows()
    {
        // This confirms the test really starts from nothing, so the file found afterwards was made
        // by loadPreferences.
        QVERIFY(!QFile::exists(folder()));
        AppPreferences prefs;
        prefs.loadPreferences();
        QCOMPARE(AppPreferences::settingsFilePath(), file());

        // The stored CREATE text is compared verbatim, so any change to the table definitions must
        // be made here too.
        QCOMPARE(query(file(), "SELECT sql FROM sqlite_master WHERE type = 'table' AND name IN ('infos', 'settings') ORDER BY name"),
                 (QList<QStringList>{
                     {"CREATE TABLE infos (id integer PRIMARY KEY AUTOINCREMENT UNIQUE,'pref_version' text NOT NULL)"},
                     {"CREATE TABLE settings ('settings_id' integer PRIMARY KEY AUTOINCREMENT UNIQUE,'settings_key' text NOT NULL,'settings_value' text NOT NULL)"},
                 }));
        QCOMPARE(query(file(), "SELECT id, pref_version FROM infos"), (QList<QStringList>{{"1", "1.0.0"}}));
        QCOMPARE(settingsRows(file()), kDefaultRows);

        // These are the file's values (1360×960), not the pre-load defaults (1140×940), which
        // shows the rows were read back after being written.
        QCOMPARE(prefs.getPrefItem("first_run"), QString("yes"));
        QCOMPARE(prefs.getPrefItem("win_width"), QString("1360"));
        QCOMPARE(prefs.getPrefItem("win_height"), QString("960"));
        QCOMPARE(prefs.getPrefItem("sure_dialog"), QString("yes"));
        QCOMPARE(prefs.getPrefItem("password"), QString("password"));
        QVERIFY(Dialogs::recorded().isEmpty());

        // Owner-only: the folder 0700, the file 0600.
        struct stat st;
        // Masking with 0777 drops the file-type bits, leaving only the permission bits to compare.
        QCOMPARE(::stat(QFile::encodeName(folder()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(::stat(QFile::encodeName(file()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    // Before loading, first_run is empty and the window is 1140×940. These values differ from the
    // file's, which lets later tests tell whether anything was read. An unknown key gives an empty
    // string.
    void defaultsBeforeLoading()
    {
        AppPreferences prefs;
        QCOMPARE(prefs.getPrefItem("first_run"), QString());
        QCOMPARE(prefs.getPrefItem("win_width"), QString("1140"));
        QCOMPARE(prefs.getPrefItem("win_height"), QString("940"));
        QCOMPARE(prefs.getPrefItem("auto_login"), QString("no"));
        QCOMPARE(prefs.getPrefItem("no_such_key"), QString());
    }

    // The inner scope closes the first object, so the file is complete before it is read directly
    // and by a second object.
    void secondStartReadsBackWhatTheFirstWrote()
    {
        {
            AppPreferences prefs;
            prefs.loadPreferences();
            prefs.updatePrefItem("auto_login", "yes");
            prefs.updatePrefItem("username", "o'hara@example.org");
            prefs.updatePrefItem("password", "0C9A8074F8640985DA6ABE73BA57ACCD");
            prefs.updatePrefItem("win_top", "42");
            prefs.updatePrefItem("first_run", "no");
        }
        // Updates change values in their existing rows. The ids stay put and the count stays 10,
        // so no row was added.
        const QList<QStringList> rows = settingsRows(file());
        QCOMPARE(rows.at(2), (QStringList{"3", "auto_login", "yes"}));
        QCOMPARE(rows.at(3), (QStringList{"4", "username", "o'hara@example.org"}));
        // No keyring here: the password stays in its row.
        QCOMPARE(rows.at(4), (QStringList{"5", "password", "0C9A8074F8640985DA6ABE73BA57ACCD"}));
        QCOMPARE(rows.at(6), (QStringList{"7", "win_top", "42"}));
        QCOMPARE(rows.size(), 10);

        AppPreferences again;
        again.loadPreferences();
        QCOMPARE(again.getPrefItem("auto_login"), QString("yes"));
        QCOMPARE(again.getPrefItem("username"), QString("o'hara@example.org"));
        QCOMPARE(again.getPrefItem("password"), QString("0C9A8074F8640985DA6ABE73BA57ACCD"));
        QCOMPARE(again.getPrefItem("win_top"), QString("42"));
        QCOMPARE(again.getPrefItem("first_run"), QString("no"));
        // win_left was never updated, so it must still hold the value written on the first start.
        QCOMPARE(again.getPrefItem("win_left"), QString("100"));
    }

    // Each value would change or break an SQL statement built by pasting text, and the empty one
    // checks that "" survives. Every value must come back byte for byte, from memory and from the
    // file.
    void valuesAreStoredUnchanged_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("apostrophe") << "d'arcy@example.org";
        QTest::newRow("statement") << "x'); DELETE FROM settings; --";
        QTest::newRow("quotes and percent") << "\"%1\" ''; ?1 ?2";
        QTest::newRow("empty") << "";
        QTest::newRow("non-ASCII") << "jürgen.ñandú@example.org";
    }

    void valuesAreStoredUnchanged()
    {
        QFETCH(QString, value);
        {
            AppPreferences prefs;
            prefs.loadPreferences();
            prefs.updatePrefItem("username", value);
            QCOMPARE(prefs.getPrefItem("username"), value);
        }
        QList<QStringList> expected = kDefaultRows;
        // [3][2] is the value cell of the username row.
        expected[3][2] = value;
        QCOMPARE(settingsRows(file()), expected);
        AppPreferences again;
        again.loadPreferences();
        QCOMPARE(again.getPrefItem("username"), value);
    }

    // Lookups and updates ignore letter case. The row's key keeps its stored spelling:
    // "auto_login" stays lower case after an update through "Auto_Login".
    void keysIgnoreLetterCase()
    {
        {
            AppPreferences prefs;
            prefs.loadPreferences();
            QCOMPARE(prefs.getPrefItem("WIN_WIDTH"), QString("1360"));
            prefs.updatePrefItem("Auto_Login", "yes");
            QCOMPARE(prefs.getPrefItem("auto_login"), QString("yes"));
        }
        QCOMPARE(settingsRows(file()).at(2), (QStringList{"3", "auto_login", "yes"}));
        // A row whose key is written in other letters is still read.
        run(file(), "UPDATE settings SET settings_key = 'SURE_DIALOG', settings_value = 'no' WHERE settings_id = 10");
        AppPreferences again;
        again.loadPreferences();
        QCOMPARE(again.getPrefItem("sure_dialog"), QString("no"));
    }

    // An update for a key that has no default changes neither memory nor the file, and adds no
    // row.
    void unknownKeyChangesNothing()
    {
        firstStart();
        AppPreferences prefs;
        prefs.loadPreferences();
        prefs.updatePrefItem("no_such_key", "value");
        QCOMPARE(prefs.getPrefItem("no_such_key"), QString());
        QCOMPARE(settingsRows(file()), kDefaultRows);
    }

    void duplicateRowsLastOneWinsAndUpdateWritesBoth()
    {
        firstStart();
        // The extra row gets settings_id 11, after the ten defaults.
        run(file(), "insert into settings (settings_key, settings_value) VALUES ('username', 'second@example.org')");
        AppPreferences prefs;
        prefs.loadPreferences();
        // Rows are applied in id order, so the later duplicate (id 11) is the one kept in memory.
        QCOMPARE(prefs.getPrefItem("username"), QString("second@example.org"));
        prefs.updatePrefItem("username", "new@example.org");
        // The update is applied to every row with that key, so both row 4 and row 11 change.
        QCOMPARE(query(file(), "SELECT settings_id, settings_value FROM settings WHERE settings_key = 'username' ORDER BY settings_id"),
                 (QList<QStringList>{{"4", "new@example.org"}, {"11", "new@example.org"}}));
        QCOMPARE(settingsRows(file()).size(), 11);
    }

    // With its row gone, win_width stays at the pre-load 1140 while win_height comes from the
    // file. An update then changes memory but inserts no row, so the count stays 0 and the total
    // stays 9.
    void missingRowKeepsTheInMemoryDefault()
    {
        firstStart();
        run(file(), "DELETE FROM settings WHERE settings_key = 'win_width'");
        AppPreferences prefs;
        prefs.loadPreferences();
        QCOMPARE(prefs.getPrefItem("win_width"), QString("1140"));
        QCOMPARE(prefs.getPrefItem("win_height"), QString("960"));
        prefs.updatePrefItem("win_width", "800");
        QCOMPARE(prefs.getPrefItem("win_width"), QString("800"));
        QCOMPARE(query(file(), "SELECT count(*) FROM settings WHERE settings_key = 'win_width'"), (QList<QStringList>{{"0"}}));
        QCOMPARE(settingsRows(file()).size(), 9);
    }

    // What a crash during a first start leaves, or a file without the program's tables: set up as on
    // a first start, and what is written then is kept.
    void fileWithoutTablesIsSetUpAsNew_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("0 bytes") << "empty";
        QTest::newRow("another table only") << "other";
        QTest::newRow("infos without settings") << "infos";
    }
    void fileWithoutTablesIsSetUpAsNew()
    {
        QFETCH(QString, kind);
        QDir().mkpath(folder());
        // Opening the file for writing creates it with 0 bytes.
        if (kind == "empty") {
            QFile f(file());
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            // The other two kinds are built with sqlite directly, bypassing the program.
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(file()).constData(), &db), SQLITE_OK);
            if (kind == "other")
                sqlite3_exec(db, "CREATE TABLE other (x text)", nullptr, nullptr, nullptr);
            else
                sqlite3_exec(db, "CREATE TABLE infos (id integer PRIMARY KEY AUTOINCREMENT UNIQUE,'pref_version' text NOT NULL);"
                                 "INSERT INTO infos (pref_version) VALUES ('1.0.0')", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        {
            AppPreferences prefs;
            prefs.loadPreferences();
            QVERIFY(Dialogs::recorded().isEmpty());
            QCOMPARE(prefs.getPrefItem("first_run"), QString("yes"));
            QCOMPARE(prefs.getPrefItem("win_width"), QString("1360"));
            QCOMPARE(settingsRows(file()), kDefaultRows);
            prefs.updatePrefItem("first_run", "no");
            prefs.updatePrefItem("username", "ann@example.com");
        }
        AppPreferences again;
        again.loadPreferences();
        QCOMPARE(again.getPrefItem("first_run"), QString("no"));
        QCOMPARE(again.getPrefItem("username"), QString("ann@example.com"));
        // In the "infos" case the old row is not duplicated: one infos row remains.
        QCOMPARE(query(file(), "SELECT count(*) FROM infos"), (QList<QStringList>{{"1"}}));
        if (kind == "other") // what else the file holds stays
            QCOMPARE(query(file(), "SELECT count(*) FROM sqlite_master WHERE name = 'other'"), (QList<QStringList>{{"1"}}));
        QVERIFY(Dialogs::recorded().isEmpty());
    }

    void failedWriteIsLoggedAndToldOnceFromTheLoop()
    {
        firstStart();
        AppPreferences prefs;
        prefs.loadPreferences();
        // The table is dropped after loading, so every later write fails.
        run(file(), "DROP TABLE settings"); // taken away under the running program
        // Each ignoreMessage must be registered before its warning. QtTest also fails the test if
        // an expected warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings: the row auto_login could not be written"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings: the row win_top could not be written"));
        prefs.updatePrefItem("auto_login", "yes");
        prefs.updatePrefItem("win_top", "5");
        // A failed write still keeps the new value in memory.
        QCOMPARE(prefs.getPrefItem("auto_login"), QString("yes"));
        // Never inside the write: whoever writes may be ending the session.
        QVERIFY(Dialogs::recorded().isEmpty());
        // QTRY_COMPARE keeps running the event loop until the dialog shows up or the timeout
        // passes, so the dialog is raised from the loop, after the write has returned.
        QTRY_COMPARE(Dialogs::recorded().size(), 1);
        QCOMPARE(Dialogs::recorded().first().text, QString("Something went wrong, while loading the Preferences."));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings: the row win_left could not be written"));
        prefs.updatePrefItem("win_left", "7");
        // This gives any queued second dialog its chance to appear before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(Dialogs::recorded().size(), 1); // once a session, not for every row
    }

    // A linked home or data folder is the user's own set-up: the settings live on through it.
    void linkedFoldersAboveTheFile_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow("linked home") << "home";
        QTest::newRow("linked data folder") << "data";
        QTest::newRow("linked settings folder") << "settings";
    }
    // A symbolic link is placed at one of three levels: above the data folder, at the data folder,
    // or at the Quillora folder itself. In each case the file must still be created, written and
    // read back without any dialog.
    void linkedFoldersAboveTheFile()
    {
        QFETCH(QString, linked);
        const QString real = dataHome + "-real";
        if (linked == "home") {
            QVERIFY(QDir().mkpath(real + "/.local/share"));
            QVERIFY(QFile::link(real, dataHome + "-home"));
            dataHome = dataHome + "-home/.local/share";
        } else if (linked == "data") {
            QVERIFY(QDir().mkpath(real));
            QVERIFY(QFile::link(real, dataHome));
        } else {
            QVERIFY(QDir().mkpath(real));
            QVERIFY(QDir().mkpath(dataHome));
            QVERIFY(QFile::link(real, folder()));
        }
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        {
            AppPreferences first;
            first.loadPreferences();
            first.updatePrefItem("auto_login", "yes");
        }
        AppPreferences second;
        second.loadPreferences();
        QVERIFY(Dialogs::recorded().isEmpty());
        QCOMPARE(second.getPrefItem("auto_login"), QString("yes"));
        QCOMPARE(second.getPrefItem("first_run"), QString("yes"));
        // The settings file itself must be a regular file, even though it is reached through a
        // linked folder.
        QVERIFY(QFileInfo(file()).isFile() && !QFileInfo(file()).isSymLink());
    }

    // The folder is widened to 0755 and the file to 0644. Loading must bring them back to 0700 and
    // 0600 and still read the rows.
    void looseModesAreTightenedAtStart()
    {
        firstStart();
        QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        AppPreferences prefs;
        prefs.loadPreferences();
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(folder()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(::stat(QFile::encodeName(file()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(prefs.getPrefItem("first_run"), QString("yes"));
    }

    // Every case: one message, the in-memory defaults, nothing destroyed, no crash.
    void unusableSettingsFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a database") << "text";
        QTest::newRow("a folder where the file should be") << "folder";
        QTest::newRow("a file where the folder should be") << "file-for-folder";
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("link to a settings file") << "link";
        QTest::newRow("a fifo where the file should be") << "fifo";
        QTest::newRow("a socket where the file should be") << "socket";
    }

    void unusableSettingsFile()
    {
        QFETCH(QString, kind);
        // The content is compared byte for byte afterwards, to show the file was neither rewritten
        // nor replaced.
        QByteArray original = "These are not the settings you are looking for.\n";
        original = original.repeated(200);
        if (kind == "text") {
            QDir().mkpath(folder());
            QFile f(file());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(original);
        } else if (kind == "folder") {
            // mkpath on the file path leaves a folder named settings.dat.
            QVERIFY(QDir().mkpath(file()));
        } else if (kind == "file-for-folder") {
            // A regular file named Quillora takes the place of the settings folder.
            QDir().mkpath(dataHome);
            QFile f(folder());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(original);
        } else if (kind == "read-only") {
            QDir().mkpath(folder());
            // 0500 lets the owner list the folder but not create files in it. The probe detects a
            // user who bypasses permissions; for such a user the case cannot fail, so it is
            // skipped.
            QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner);
            QFile probe(folder() + "/probe");
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QSKIP("this user can write into read-only folders (root)");
            }
        } else if (kind == "dangling") {
            QDir().mkpath(folder());
            // The link target's folder does not exist. The final check makes sure loading did not
            // create it.
            QVERIFY(QFile::link(home.path() + "/elsewhere/settings.dat", file()));
        } else if (kind == "link") {
            // A real settings file with default rows is moved aside and reached through a link.
            // Whatever the first start recorded is cleared, so only this load's dialog is counted.
            firstStart();
            QVERIFY(QFile::rename(file(), dataHome + "/other.dat"));
            QVERIFY(QFile::link(dataHome + "/other.dat", file()));
            QVERIFY(::chmod(QFile::encodeName(dataHome + "/other.dat").constData(), 0644) == 0);
            Dialogs::clearRecorded();
        } else if (kind == "fifo") {
            QDir().mkpath(folder());
            QCOMPARE(::mkfifo(QFile::encodeName(file()).constData(), 0644), 0);
        } else if (kind == "socket") {
            QDir().mkpath(folder());
            // Binding a Unix socket creates a socket file at the path, and closing the descriptor
            // leaves that file behind.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(file());
            // address is zero-initialised and the path is shorter than sun_path, so the copied
            // path stays NUL-terminated.
            QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
            memcpy(address.sun_path, path.constData(), size_t(path.size()));
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
            ::close(fd);
        }
        // What the program did not make keeps its mode: 644 or 755 as made here.
        const QString foreign = kind == "file-for-folder" ? folder() : kind == "link" ? dataHome + "/other.dat" : file();
        // ::stat follows links, and for the dangling link it would fail, so that kind is excluded.
        // The text and read-only kinds are not mode-checked either.
        const bool checkMode = kind != "text" && kind != "read-only" && kind != "dangling";
        // The link kind already set its target's mode to 0644 above.
        if (checkMode && kind != "link")
            QVERIFY(::chmod(QFile::encodeName(foreign).constData(), kind == "folder" ? 0755 : 0644) == 0);
        // The whole st_mode is compared, so both the type and the permission bits of what the
        // program did not make must be unchanged.
        struct stat before {};
        if (checkMode)
            QCOMPARE(::stat(QFile::encodeName(foreign).constData(), &before), 0);

        AppPreferences prefs;
        prefs.loadPreferences();

        if (checkMode) {
            struct stat after {};
            QCOMPARE(::stat(QFile::encodeName(foreign).constData(), &after), 0);
            QCOMPARE(after.st_mode, before.st_mode);
        }

        const QList<Dialogs::Shown> shown = Dialogs::recorded();
        // Every unusable case gives exactly one dialog.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, QString("Something went wrong, while loading the Preferences."));
        // These are the pre-load defaults, showing that nothing was read from the unusable path.
        QCOMPARE(prefs.getPrefItem("first_run"), QString());
        QCOMPARE(prefs.getPrefItem("win_height"), QString("940"));
        // Updates still change the values in memory.
        prefs.updatePrefItem("auto_login", "yes");
        QCOMPARE(prefs.getPrefItem("auto_login"), QString("yes"));

        // The files placed in the way must still hold their content.
        if (kind == "text") {
            QFile f(file());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), original);
        } else if (kind == "file-for-folder") {
            QFile f(folder());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), original);
        } else if (kind == "dangling") {
            QVERIFY(!QFile::exists(home.path() + "/elsewhere/settings.dat"));
        } else if (kind == "link") {
            // The rows behind the link must still be the defaults, so nothing was written through
            // it.
            QCOMPARE(settingsRows(dataHome + "/other.dat"), kDefaultRows); // the file behind it untouched
        }
    }

    // Without a session bus the keyring costs nothing: the settings are ready at once.
    void noSessionBusIsReadyAtOnce()
    {
        AppPreferences prefs;
        prefs.loadPreferences();
        bool ready = false;
        // With no session bus, the callback runs inside whenReady itself, before the event loop
        // has run.
        prefs.whenReady([&ready] { ready = true; });
        QVERIFY(ready); // before the event loop has run at all: nothing was waited for
        QVERIFY(!prefs.passwordInKeyring());
        prefs.updatePrefItem("password", "90DAD17FCFF9DC007EECF3757E79146E");
        // QTRY_COMPARE lets the password write land later from the event loop. Row index 4, column
        // 2 is the password's value.
        QTRY_COMPARE(settingsRows(file()).at(4).at(2), QString("90DAD17FCFF9DC007EECF3757E79146E"));
    }
};

// QTEST_MAIN supplies main(), which QTRY_COMPARE and the queued dialog need. The .moc include
// serves the Q_OBJECT class declared in this file.
QTEST_MAIN(tst_AppPreferences)
#include "tst_AppPreferences.moc"
