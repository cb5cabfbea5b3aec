/*
 * Tests desktop notices and their clicks over D-Bus, under a temporary home whose Downloads folder
 * holds the files. The test serves its own notification and file-manager services on a second
 * session-bus connection, records what they receive, and sends click signals from there as a real
 * service would. post() has Notifier show a notice and returns the service's id from the posted
 * signal; the notice's context stays in the program, keyed by that id. Clicking a DownloadComplete
 * context reveals the file, opens the folder when no file manager is registered, or raises a
 * dialog; revealAfterTheRest() is the barrier after clicks that must do nothing.
 */
#include "core/MyGrowlApplicationBridge.h"
#include "platform/Dialogs.h"
#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "support/TestSupport.h"
#include "support/UrlRecorder.h"

// A notification service of our own on the private session bus.
class TestNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app, icon, summary, body;
        uint replaces;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QList<Call> calls;
    // What GetCapabilities answers; one case appends body-markup for a single notice and removes
    // it again, so other cases see only these two.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    // Notify pre-increments it, so ids start at 42 and none handed out in these tests is 0, the
    // value post() and the posted signal use for no notice.
    uint nextId = 41;

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        calls << Call{app, icon, summary, body, replaces, actions, hints, timeout};
        return ++nextId;
    }
    QStringList GetCapabilities() { return capabilities; }
    void CloseNotification(uint) {}
};

class TestFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public slots:
    void ShowItems(const QStringList &uris, const QString &) { shown << uris; }
};

// Counts the clicks of notices that reach the program's own connection to the bus.
class ClickArrivals : public QObject
{
    Q_OBJECT
public:
    // Counts click signals that arrived, whether or not Notifier acted on them.
    int count = 0;
public slots:
    // Takes the signal's id and action but only counts, so it shows a click reached the program's
    // connection regardless of what Notifier made of it.
    void arrived(uint, const QString &) { ++count; }
};

class tst_notif_dbus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void registrationKeptAsData();
    void notifyArguments_data();
    void notifyArguments();
    void markupEscapedWhereTheServiceReadsIt();
    void unregisteredNameNotPosted();
    void clickRevealsDownloadedFile_data();
    void clickRevealsDownloadedFile();
    void deletedFileCantBeOpened();
    void otherContextsDoNothing();
    void onlyOurNoticesFromTheServiceCount();
    void nameOutsideDownloadsRefused();
    void withoutFileManagerTheFolderOpens();
    void withoutServiceNoticesAreDropped();

private:
    uint post(const QString &title, const QString &description, const QString &context);
    void click(uint id, QDBusConnection from);
    // A reveal the program makes after everything sent before: once it has reached the file
    // manager, whatever the earlier clicks and calls were going to do has been done.
    void revealAfterTheRest(bool throughTheService = true);
    QString sentinelUrl() const;
    QString downloads() const { return home.filePath(QStringLiteral("Downloads")); }

    QTemporaryDir home;
    // A separate named connection, so the services' bus names belong to a peer other than the
    // program's own sessionBus() connection; default-built here and connected in initTestCase().
    QDBusConnection service{QString()};
    TestNotifications notifications;
    TestFileManager fileManager;
    // Gets the file URLs that QDesktopServices would open, through the handler set in
    // initTestCase().
    UrlRecorder opener;
    MyGrowlApplicationBridge *bridge = nullptr;
};

void tst_notif_dbus::initTestCase()
{
    QVERIFY(home.isValid());
    // The home and XDG variables point into the temporary directory before the Downloads folder is
    // made and before the bridge is built, so the Downloads folder the tests expect is the one
    // created here.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
    QVERIFY(QDir().mkpath(downloads()));
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service"));
    QVERIFY(service.isConnected());
    QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    // File URLs go to opener's open slot instead of the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");

    bridge = new MyGrowlApplicationBridge(this);
}

void tst_notif_dbus::init()
{
    // Every dialog is answered with 0 at once, and the recording starts empty, so each case counts
    // only its own dialogs.
    Dialogs::setTestResponder([](const Dialogs::Shown &) { return 0; });
    Dialogs::clearRecorded();
    notifications.calls.clear();
    fileManager.shown.clear();
    opener.urls.clear();
}

void tst_notif_dbus::cleanup()
{
    Dialogs::clearTestResponder();
}

uint tst_notif_dbus::post(const QString &title, const QString &description, const QString &context)
{
    QSignalSpy posted(Notifier::shared(), &Notifier::posted);
    Notifier::shared()->notify(title, description, context);
    // Returns 0 when no posted signal comes within kSlowStepMs; otherwise the id it carries, which
    // is itself 0 when the notice was dropped.
    if (!posted.wait(kSlowStepMs))
        return 0;
    return posted.first().first().toUInt();
}

QString tst_notif_dbus::sentinelUrl() const
{
    // Fully encoded, the same form the reveal sends to ShowItems.
    return QUrl::fromLocalFile(QDir(downloads()).filePath(QStringLiteral("Sentinel.zip"))).toString(QUrl::FullyEncoded);
}

// The sentinel file is created fresh so the reveal can find it; its entry is removed after the
// wait, so if shown held one reveal before, it holds one after, and callers compare counts as
// though the sentinel never ran.
void tst_notif_dbus::revealAfterTheRest(bool throughTheService)
{
    QFile f(QDir(downloads()).filePath(QStringLiteral("Sentinel.zip")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const qsizetype before = fileManager.shown.size();
    if (throughTheService) {
        const uint id = post(QStringLiteral("Download Complete"), QStringLiteral("File"),
                             QStringLiteral("DownloadComplete:Sentinel.zip"));
        QVERIFY(id);
        click(id, service);
    } else {
        bridge->Event_growlNotificationWasClicked(QStringLiteral("DownloadComplete:Sentinel.zip"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(fileManager.shown.size() > before && fileManager.shown.last() == QStringList{sentinelUrl()},
                             kSlowStepMs);
    fileManager.shown.removeLast();
}

void tst_notif_dbus::click(uint id, QDBusConnection from)
{
    // A broadcast signal with no destination, as a notification service emits; the action key is
    // default, the one every notice offers.
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    QVERIFY(from.send(signal));
}

// The name sent with each notice differs from the application name in the registration dictionary,
// which must have exactly three keys; Notifier must report that same application name and default
// list.
void tst_notif_dbus::registrationKeptAsData()
{
    QCOMPARE(bridge->Event_applicationNameForGrowl(), QStringLiteral("Zandrovex"));
    const QVariantMap reg = bridge->Event_registrationDictionaryForGrowl();
    const QStringList names{QStringLiteral("Quillora Notification"), QStringLiteral("Quillora Notification Sticky")};
    QCOMPARE(reg.size(), 3);
    QCOMPARE(reg.value(QStringLiteral("ApplicationName")).toString(), QStringLiteral("Quillora"));
    QCOMPARE(reg.value(QStringLiteral("AllNotifications")).toStringList(), names);
    QCOMPARE(reg.value(QStringLiteral("DefaultNotifications")).toStringList(), names);
    QCOMPARE(Notifier::shared()->registeredApplication(), QStringLiteral("Quillora"));
    QCOMPARE(Notifier::shared()->defaultNotifications(), names);
}

void tst_notif_dbus::notifyArguments_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("context");
    QTest::newRow("sign-in start") << "Login at Quillora" << "Please wait, this can take a few seconds" << "StartLogin";
    // The file name holds &, < and >, so the unchanged body shows no markup escaping when the
    // service lacks body-markup.
    QTest::newRow("download") << "Download Complete"
                              << "File 'Drum & Bass <Loops>.zip' has been completly downloaded. "
                              << "DownloadComplete:Drum & Bass <Loops>.zip";
}

void tst_notif_dbus::notifyArguments()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, context);
    const uint id = post(title, description, context);
    QVERIFY(id != 0);
    QCOMPARE(notifications.calls.size(), 1);
    const TestNotifications::Call &c = notifications.calls.first();
    QCOMPARE(c.app, QStringLiteral("Zandrovex"));
    // Zero replaces no earlier notice, an empty icon sends none, and timeout -1 leaves expiry to
    // the service, as the notification spec defines them.
    QCOMPARE(c.replaces, 0u);
    QCOMPARE(c.icon, QString());
    QCOMPARE(c.summary, title);
    QCOMPARE(c.body, description); // this service reads no markup: the text goes as it is
    QVERIFY(c.actions.contains(QStringLiteral("default")));
    // The service reads the urgency as a D-Bus byte ("y"), which arrives here as uchar; any
    // other integer type is a different hint to it.
    const QVariant urgency = c.hints.value(QStringLiteral("urgency"));
    QCOMPARE(QByteArray(urgency.typeName()), QByteArray(QMetaType::fromType<uchar>().name()));
    QCOMPARE(urgency.value<uchar>(), uchar(1));
    QCOMPARE(c.timeout, -1);
    // The context stays here, keyed by the service's id; the bus never carries it.
    QCOMPARE(Notifier::shared()->pendingContexts().value(id), context);
    QVERIFY(!c.body.contains(QStringLiteral("DownloadComplete:")));
}

void tst_notif_dbus::markupEscapedWhereTheServiceReadsIt()
{
    // With body-markup advertised, &, < and > must arrive as entities; the capability is removed
    // right after posting so later cases do not see it.
    notifications.capabilities << QStringLiteral("body-markup");
    Notifier fresh; // asks the service's capabilities anew
    QSignalSpy posted(&fresh, &Notifier::posted);
    fresh.notify(QStringLiteral("Download Complete"), QStringLiteral("File 'A & B <1>.zip'"), QStringLiteral("x"));
    QVERIFY(posted.wait(3000));
    notifications.capabilities.removeLast();
    QCOMPARE(notifications.calls.size(), 1);
    QCOMPARE(notifications.calls.first().body, QStringLiteral("File 'A &amp; B &lt;1&gt;.zip'"));
}

void tst_notif_dbus::unregisteredNameNotPosted()
{
    QSignalSpy posted(Notifier::shared(), &Notifier::posted);
    // A notification name outside the two registered ones posts nothing within 300 ms; the
    // registered sticky one posts, with the true flag giving timeout 0, which the spec reads as
    // never expiring.
    Notifier::shared()->notifyWithTitle(QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("Other Notification"),
                                        QByteArray(), 0, false, QStringLiteral("StartLogin"));
    QVERIFY(!posted.wait(300));
    QVERIFY(notifications.calls.isEmpty());
    Notifier::shared()->notifyWithTitle(QStringLiteral("t"), QStringLiteral("d"),
                                        QStringLiteral("Quillora Notification Sticky"), QByteArray(), 0, true,
                                        QStringLiteral("StartLogin"));
    QVERIFY(posted.wait(3000));
    QCOMPARE(notifications.calls.size(), 1);
    QCOMPARE(notifications.calls.first().timeout, 0);
}

// The file name may itself hold a colon, so only the first one ends the prefix, and the prefix is
// matched without regard to case.
void tst_notif_dbus::clickRevealsDownloadedFile_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "DownloadComplete:" << "Dusty_Breaks_Part1.zip";
    QTest::newRow("colon in the name") << "DownloadComplete:" << "Take 2: Loops.zip";
    QTest::newRow("other letter case") << "downloadCOMPLETE:" << "Pads.zip";
}

void tst_notif_dbus::clickRevealsDownloadedFile()
{
    QFETCH(QString, prefix);
    QFETCH(QString, file);
    const QString path = QDir(downloads()).filePath(file);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const uint id = post(QStringLiteral("Download Complete"), QStringLiteral("File"), prefix + file);
    QVERIFY(id);
    click(id, service);
    // The click reveals exactly the downloaded file, as one fully encoded URL.
    QTRY_COMPARE(fileManager.shown.size(), 1);
    QCOMPARE(fileManager.shown.first(), QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    revealAfterTheRest(); // and the reveal's answer has been handled
    // Still one after the barrier, so the click revealed the file only once, and it raised no
    // dialog.
    QCOMPARE(fileManager.shown.size(), 1);
    QVERIFY(Dialogs::recorded().isEmpty());
}

void tst_notif_dbus::deletedFileCantBeOpened()
{
    const QString path = QDir(downloads()).filePath(QStringLiteral("Gone.zip"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const uint id = post(QStringLiteral("Download Complete"), QStringLiteral("File"), QStringLiteral("DownloadComplete:Gone.zip"));
    // The file exists when the notice is posted but is gone by the click, which must then show the
    // dialog and neither reveal the file nor open the folder.
    QVERIFY(QFile::remove(path));
    click(id, service);
    QTRY_COMPARE(Dialogs::recorded().size(), 1);
    QCOMPARE(Dialogs::recorded().first().text, QStringLiteral("Cant Open the File"));
    QVERIFY(fileManager.shown.isEmpty());
    QVERIFY(opener.urls.isEmpty());
}

void tst_notif_dbus::otherContextsDoNothing()
{
    // A file named like one of the contexts, so that context cannot reveal it just because a file
    // of that name exists; DownloadCompleteX: differs from the prefix by one letter.
    QFile f(QDir(downloads()).filePath(QStringLiteral("LoginSuccessful")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    for (const QString &context : {QStringLiteral("StartLogin"), QStringLiteral("LoginSuccessful"),
                                   QStringLiteral("LoginFailed"), QStringLiteral("DownloadCompleteX:a.zip")}) {
        const uint id = post(QStringLiteral("Login"), QStringLiteral("d"), context);
        click(id, service);
    }
    // Once the sentinel is revealed, all four clicks have been handled, with no reveal, folder or
    // dialog.
    revealAfterTheRest();
    QVERIFY(fileManager.shown.isEmpty());
    QVERIFY(opener.urls.isEmpty());
    QVERIFY(Dialogs::recorded().isEmpty());
}

void tst_notif_dbus::onlyOurNoticesFromTheServiceCount()
{
    QFile f(QDir(downloads()).filePath(QStringLiteral("Mine.zip")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const uint id = post(QStringLiteral("Download Complete"), QStringLiteral("File"), QStringLiteral("DownloadComplete:Mine.zip"));
    QSignalSpy clicked(Notifier::shared(), &Notifier::clicked);
    // Another peer on the bus cannot click it, and the service cannot click a notice we never posted.
    QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
    ClickArrivals arrivals;
    QVERIFY(QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/freedesktop/Notifications"),
                                                  QStringLiteral("org.freedesktop.Notifications"),
                                                  QStringLiteral("ActionInvoked"), &arrivals,
                                                  SLOT(arrived(uint, QString))));
    // The rule that routes the clicks here goes to the bus unanswered; an answer to a call sent after
    // it on the same connection means the bus has it, before the clicks go from other connections.
    const QDBusMessage answered = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    QCOMPARE(answered.type(), QDBusMessage::ReplyMessage);
    // The right id from the wrong sender, then an unknown id from the right one; neither may reach
    // Notifier::clicked.
    click(id, stranger);
    click(id + 1000, service);
    // Both have reached the program's connection and been handed out there.
    QTRY_COMPARE_WITH_TIMEOUT(arrivals.count, 2, kSlowStepMs);
    // Delivers any events queued while handling the two clicks, so a clicked emission they caused
    // would be counted by now.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(clicked.count(), 0);
    QVERIFY(fileManager.shown.isEmpty());
    // The same id from the service is the one click that counts.
    click(id, service);
    QTRY_COMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().toString(), QStringLiteral("DownloadComplete:Mine.zip"));
    // The click's reveal goes out asynchronously: let it land here, not in the next test.
    QTRY_COMPARE(fileManager.shown.size(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
}

void tst_notif_dbus::nameOutsideDownloadsRefused()
{
    // A real file outside Downloads, so the refusal cannot come from the file being missing.
    QFile outside(home.filePath(QStringLiteral("secret.txt")));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.close();
    // A path climbing out of Downloads and an empty name each raise the dialog.
    bridge->Event_growlNotificationWasClicked(QStringLiteral("DownloadComplete:../secret.txt"));
    bridge->Event_growlNotificationWasClicked(QStringLiteral("DownloadComplete:"));
    QTRY_COMPARE(Dialogs::recorded().size(), 2);
    QCOMPARE(Dialogs::recorded().first().text, QStringLiteral("Cant Open the File"));
    // Barrier through the bridge, the same entry both calls above used; nothing may have been
    // revealed.
    revealAfterTheRest(false);
    QVERIFY(fileManager.shown.isEmpty());
}

void tst_notif_dbus::withoutFileManagerTheFolderOpens()
{
    const QString path = QDir(downloads()).filePath(QStringLiteral("Kit.zip"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // With the file manager's name released, the click opens the Downloads folder itself through
    // QDesktopServices; the name is claimed again at the end for later cases.
    QVERIFY(service.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
    bridge->Event_growlNotificationWasClicked(QStringLiteral("DownloadComplete:Kit.zip"));
    QTRY_COMPARE(opener.urls.size(), 1);
    QCOMPARE(opener.urls.first(), QUrl::fromLocalFile(QDir(downloads()).absolutePath()));
    // A second click after it opens the folder again: by then the first one has done all it does.
    bridge->Event_growlNotificationWasClicked(QStringLiteral("DownloadComplete:Kit.zip"));
    QTRY_COMPARE_WITH_TIMEOUT(opener.urls.size(), 2, kSlowStepMs);
    QVERIFY(Dialogs::recorded().isEmpty());
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
}

void tst_notif_dbus::withoutServiceNoticesAreDropped()
{
    // With no notification service the notice is dropped: posted still fires but carries id 0, and
    // no context is kept for it.
    QVERIFY(service.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    // A fresh notifier knows nothing of the service yet.
    Notifier lone;
    QSignalSpy posted(&lone, &Notifier::posted);
    lone.notify(QStringLiteral("Download Complete"), QStringLiteral("d"), QStringLiteral("DownloadComplete:x"));
    QVERIFY(posted.wait(3000));
    QCOMPARE(posted.first().first().toUInt(), 0u);
    QVERIFY(lone.pendingContexts().isEmpty());
    QVERIFY(Dialogs::recorded().isEmpty());
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
}

QTEST_MAIN(tst_notif_dbus)
#include "tst_notif_dbus.moc"
