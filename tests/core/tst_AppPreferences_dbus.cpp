// The password in a real Secret Service (gnome-keyring on a private session bus), and the
// quick fallback to the settings row while no keyring runs on the bus.
#include "core/AppPreferences.h"
#include "platform/Dialogs.h"
#include "support/SettingsFile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using SettingsFile::settingsRows;

class tst_AppPreferences_dbus : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    QProcess keyring;
    QString file() const { return qEnvironmentVariable("XDG_DATA_HOME") + "/Quillora/settings.dat"; }

    void freshDataFolder()
    {
        static int n = 0;
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data%1").arg(++n)).toUtf8());
    }

    static bool keyringOnBus()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.secrets");
    }

    // What the keyring itself holds for our service, asked with its own command-line tool.
    static QString keyringEntry()
    {
        QProcess tool;
        tool.start("secret-tool", {"search", "--all", "server", "Quillora"});
        if (!tool.waitForFinished(5000))
            return QStringLiteral("<no answer>");
        for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
            if (line.startsWith("secret = "))
                return QString::fromUtf8(line.mid(9));
        }
        return QString();
    }

    static void waitReady(AppPreferences &prefs)
    {
        bool ready = false;
        prefs.whenReady([&ready] { ready = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ready, 5000);
    }

    // Ready by the keyring's answer (or the probe's own limit), as the main window waits for it:
    // not by whenReady()'s fallback, which would leave the answer still pending.
    static void waitAnswered(AppPreferences &prefs)
    {
        bool ready = false;
        bool answered = false;
        prefs.whenReady([&] {
            ready = true;
            answered = prefs.isReady();
        });
        QTRY_VERIFY_WITH_TIMEOUT(ready, 5000);
        QVERIFY(answered);
    }

    void startKeyring()
    {
        if (keyringOnBus())
            return;
        keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        QVERIFY2(keyring.waitForStarted(5000), "gnome-keyring-daemon is missing (scripts/setup-deps installs it)");
        keyring.write("\n"); // the empty password of the new login keyring
        keyring.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(keyringOnBus(), 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a private session bus (dbus-run-session)");
        SettingsFile::pointHomeAt(home.path());
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return 0; });
    }

    void cleanupTestCase()
    {
        if (keyring.state() != QProcess::NotRunning) {
            keyring.terminate();
            keyring.waitForFinished(3000);
        }
    }

    void init() { freshDataFolder(); }

    // First: a session bus without a keyring.
    void busWithoutKeyringFallsBackQuickly()
    {
        QVERIFY(!keyringOnBus());
        AppPreferences prefs;
        prefs.loadPreferences();
        waitAnswered(prefs);
        prefs.updatePrefItem("password", "0CC175B9C0F1B6A831C399E269772661");
        QTRY_COMPARE(settingsRows(file()).value(4).value(2), QString("0CC175B9C0F1B6A831C399E269772661"));
        QVERIFY(!prefs.passwordInKeyring());
        QVERIFY(!keyringOnBus()); // asking did not start one
    }

    void passwordGoesIntoTheKeyring()
    {
        startKeyring();
        {
            AppPreferences prefs;
            prefs.loadPreferences();
            waitReady(prefs);
            QCOMPARE(prefs.getPrefItem("password"), QString("password"));
            prefs.updatePrefItem("password", "900150983CD24FB0D6963F7D28E17F72");
            QCOMPARE(prefs.getPrefItem("password"), QString("900150983CD24FB0D6963F7D28E17F72"));
            QTRY_VERIFY_WITH_TIMEOUT(prefs.passwordInKeyring(), 5000);
        }
        // The row keeps its placeholder; the keyring holds the digest.
        QCOMPARE(settingsRows(file()).value(4), (QStringList{"5", "password", "password"}));
        QCOMPARE(keyringEntry(), QString("900150983CD24FB0D6963F7D28E17F72"));

        // The next start finds it there, in time for the main window.
        AppPreferences again;
        again.loadPreferences();
        waitAnswered(again);
        QCOMPARE(again.getPrefItem("password"), QString("900150983CD24FB0D6963F7D28E17F72"));
        QVERIFY(again.passwordInKeyring());
    }

    // The program may end right after a password update, before the keyring has answered.
    void passwordWrittenJustBeforeQuittingIsKept()
    {
        startKeyring();
        {
            AppPreferences prefs;
            prefs.loadPreferences();
            waitReady(prefs);
            prefs.updatePrefItem("password", "900150983CD24FB0D6963F7D28E17F72");
            QTRY_VERIFY_WITH_TIMEOUT(prefs.passwordInKeyring(), 5000);
            prefs.updatePrefItem("password", "D41D8CD98F00B204E9800998ECF8427E");
        } // gone before the keyring confirmed the second write
        AppPreferences again;
        again.loadPreferences();
        waitReady(again);
        QCOMPARE(again.getPrefItem("password"), QString("D41D8CD98F00B204E9800998ECF8427E"));
        QTRY_COMPARE(keyringEntry(), QString("D41D8CD98F00B204E9800998ECF8427E"));
        QTRY_COMPARE(settingsRows(file()).value(4).value(2), QString("password"));
    }

    // A digest left in the row by a start without a keyring moves into the keyring.
    void rowPasswordMovesIntoTheKeyring()
    {
        startKeyring();
        {
            AppPreferences first;
            first.loadPreferences();
            waitReady(first);
        }
        QVERIFY(SettingsFile::run(file(), "UPDATE settings SET settings_value = 'E80B5017098950FC58AAD83C8C14978E' "
                                          "WHERE settings_key = 'password'"));
        AppPreferences prefs;
        prefs.loadPreferences();
        QCOMPARE(prefs.getPrefItem("password"), QString("E80B5017098950FC58AAD83C8C14978E"));
        waitReady(prefs);
        QCOMPARE(prefs.getPrefItem("password"), QString("E80B5017098950FC58AAD83C8C14978E"));
        QTRY_COMPARE(settingsRows(file()).value(4).value(2), QString("password"));
        QCOMPARE(keyringEntry(), QString("E80B5017098950FC58AAD83C8C14978E"));
        QVERIFY(prefs.passwordInKeyring());
    }
};

QTEST_MAIN(tst_AppPreferences_dbus)
#include "tst_AppPreferences_dbus.moc"
