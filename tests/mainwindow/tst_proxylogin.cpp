// A store request or a download that meets a proxy asking for a login (Basic or Digest) its address does not carry
// has the user asked, once a session and in one dialog at a time, and goes through with the answer;
// a declined or refused login names the proxy. The web views take no proxy here (the engine starts
// before the proxy is named), so every dialog comes from the store's requests and the downloads.
// Each row is a session of its own: a process of its own.
#include "support/AppTestMain.h"
#include "support/TestJobs.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"
#include "controls/CustomToggleButton1.h"
#include "core/User.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/WebPageNetwork.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"
#include "platform/ProxyDecision.h"
#include "signin/winSignIn.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

const char kRow[] = "QUILLORA_PROXY_LOGIN_ROW";
const QByteArray kLogin = "quill:s3cret";

// path: what meets the proxy first; answer: what the user does with the dialog.
struct Row
{
    QByteArray name;
    QByteArray path;   // "catalogue", "sign-in", "download", "all at once"
    QByteArray answer; // "give", "decline", "wrong" (a login the proxy refuses), "in the address"
                       // (the address carries a login the proxy refuses: no one is asked)
    bool digest = false; // the proxy asks for Digest, and refuses Basic
};

const Row kRows[] = {
    {"catalogue, login given", "catalogue", "give"},
    {"catalogue, login declined", "catalogue", "decline"},
    {"catalogue, login refused", "catalogue", "wrong"},
    {"sign-in, login given", "sign-in", "give"},
    {"sign-in, login declined", "sign-in", "decline"},
    {"sign-in, login refused", "sign-in", "wrong"},
    {"download, login given", "download", "give"},
    {"download, login declined", "download", "decline"},
    {"download, login refused", "download", "wrong"},
    {"download, login in the address refused", "download", "in the address"},
    {"all at once, login given", "all at once", "give"},
    {"all at once, login declined", "all at once", "decline"},
    {"one socket, a second request while asked", "second request", "give"},
    {"one socket, aborted while asked", "aborted", "give"},
    {"no windows, no dialog", "no windows", "give"},
    {"socket, another login kept during the retry", "changed socket", "wrong"},
    {"download, another login kept during the retry", "changed download", "wrong"},
    {"catalogue, Digest login given", "catalogue", "give", true},
    {"sign-in, Digest login given", "sign-in", "give", true},
    {"download, Digest login given", "download", "give", true},
    {"download, Digest login refused", "download", "wrong", true},
};

const Row *g_row = nullptr;

} // namespace

class LoginRow : public QObject
{
    Q_OBJECT
    const Row &r = *g_row;
    DevStore store;
    TestProxy proxy;
    QList<QPointer<QDialog>> dialogs; // every login dialog shown, in order
    bool hold = false;                // the dialog stays open until the test answers it

    QStringList messages() const
    {
        return shownTexts(QStringLiteral("Proxy Login"));
    }
    QString said() const { return "The proxy at " + proxy.hostPort() + " asks for a login."; }
    // The logins the proxy was given with requests whose target contains part.
    QByteArrayList loginsFor(const QByteArray &part) const
    {
        QByteArrayList out;
        for (const TestProxy::Request &q : proxy.requests())
            if (q.target.contains(part))
                out << q.login;
        return out;
    }
    // The logins a request that passed with the user's login gave the proxy: first none (the
    // proxy's 407 had the user asked), then the login; Digest asks for it once more, for its nonce.
    QByteArrayList passedWithLogin() const
    {
        return r.digest ? QByteArrayList({QByteArray(), QByteArray(), kLogin}) : QByteArrayList({QByteArray(), kLogin});
    }
    // Answers the dialog as the row's user does; the result code for it.
    int answer(QDialog *dialog)
    {
        if (r.answer == "decline")
            return QDialog::Rejected;
        auto *user = dialog->findChild<QLineEdit *>("proxyUser");
        auto *password = dialog->findChild<QLineEdit *>("proxyPassword");
        if (!user || !password)
            return QDialog::Rejected;
        user->setText("quill");
        password->setText(r.answer == "give" ? "s3cret" : "wrong");
        return QDialog::Accepted;
    }

    // The home page (reached directly) enables the Catalog button.
    bool openMainWindow()
    {
        winMain *w = winMain::shared();
        w->Event_Open();
        w->show();
        return QTest::qWaitFor([w] { return w->Canvas10->isEnabled(); }, kSlowStepMs);
    }
    void clickCatalog(winMain *w)
    {
        QTest::mouseClick(w->Canvas10, Qt::LeftButton);
    }
    void signIn()
    {
        QVERIFY(clickSignIn("demo", "demo"));
    }

private slots:
    void initTestCase()
    {
        TestProxy::clearEnvironment();
        // The engine takes its proxy when it starts: none, so that the views ask for nothing.
        WebPageNetwork::prepareEngine();
        QVERIFY(proxy.start());
        proxy.requireLogin(kLogin, r.digest ? TestProxy::Auth::Digest : TestProxy::Auth::Basic);
        qputenv("http_proxy", proxy.address(r.answer == "in the address" ? "quill:wrong" : "").toUtf8());
        QVERIFY(pointProgramAtStore(&store));
        Dialogs::setTestResponder([this](const Dialogs::Shown &s) {
            if (s.kind != Dialogs::Kind::Window || s.text != QLatin1String("Proxy Login"))
                return int(Dialogs::ActionButton);
            dialogs << s.dialog;
            return hold ? Dialogs::KeepOpen : answer(s.dialog);
        });
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
        if (r.path.startsWith("changed")) {
            // The retry with the user's login meets the proxy after another login was kept for it
            // (as the web views' own dialog may keep one meanwhile).
            proxy.beforeAnswer([this](const TestProxy::Request &q) {
                if (q.login != "quill:wrong")
                    return;
                QMetaObject::invokeMethod(qApp, [this] { ProxyDecision::setProxyLogin(proxy.hostPort(), "quill", "other"); },
                                          Qt::BlockingQueuedConnection);
            });
        }
    }
    void cleanupTestCase()
    {
        DownloadJobList::instance().clearForTests();
        delete winSignIn::existing();
        delete winMain::existing();
    }

    void catalogue()
    {
        if (r.path != "catalogue")
            QSKIP("another path");
        QVERIFY(openMainWindow());
        winMain *w = winMain::existing();
        QVERIFY(proxy.requests().isEmpty());
        clickCatalog(w);
        if (r.answer == "give") {
            QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store.productCount(), kSlowStepMs);
            QCOMPARE(dialogs.size(), 1);
            // Asked without a login, then once more with the one given.
            const QByteArrayList logins = loginsFor("/v1/");
            QVERIFY2(logins.size() >= 2 && logins.first().isEmpty() && logins.last() == kLogin, logins.join(' '));
            QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(messages().contains("ERROR: " + said()), kSlowStepMs);
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(w->lbProductList->RowCount(), 0);
        // Tried again by the user: the proxy is named again, and the user is not asked again.
        const int before = proxy.requests().size();
        clickCatalog(w);
        QTRY_COMPARE_WITH_TIMEOUT(messages().count("ERROR: " + said()), 2, kSlowStepMs);
        QCOMPARE(dialogs.size(), 1);
        // One request, with the login the user gave (if any), and no second try.
        QCOMPARE(proxy.requests().size(), before + 1);
        QCOMPARE(proxy.requests().last().login, r.answer == "wrong" ? QByteArray("quill:wrong") : QByteArray());
    }

    void signInRequest()
    {
        if (r.path != "sign-in")
            QSKIP("another path");
        User::logOutUser();
        signIn();
        winSignIn *s = winSignIn::existing();
        if (r.answer == "give") {
            QTRY_VERIFY_WITH_TIMEOUT(User::isSignIn, kSlowStepMs);
            QCOMPARE(User::Username, QStringLiteral("demo"));
            QCOMPARE(dialogs.size(), 1);
            QCOMPARE(loginsFor("/v1/"), passedWithLogin());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(s->lbStatus->text(), said(), kSlowStepMs);
        QVERIFY(!User::isSignIn);
        QCOMPARE(dialogs.size(), 1);
        const int before = proxy.requests().size();
        QTest::mouseClick(s->pbSignIn, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.requests().size(), before + 1, kSlowStepMs);
        QVERIFY(requestsSettle());
        QCOMPARE(s->lbStatus->text(), said());
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(proxy.requests().size(), before + 1);
    }

    void download()
    {
        if (r.path != "download")
            QSKIP("another path");
        const QString file = store.fileUrl("1", 1);
        const QByteArray path = QUrl(file).path().toUtf8();
        QString status;
        QString saved;
        QVERIFY(TestProxy::download(file, &status, &saved));
        if (r.answer == "in the address") {
            QCOMPARE(status, "Download failed: " + said());
            QCOMPARE(dialogs.size(), 0);
            // Asked first which scheme the proxy takes, then given the address's login.
            QCOMPARE(loginsFor(path), QByteArrayList({QByteArray(), "quill:wrong"}));
            return;
        }
        QCOMPARE(dialogs.size(), 1);
        if (r.answer == "give") {
            QCOMPARE(status, QString("Download done."));
            QVERIFY(QFileInfo(QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(saved)).size() > 0);
            QCOMPARE(loginsFor(path), passedWithLogin());
            return;
        }
        QCOMPARE(status, "Download failed: " + said());
        QVERIFY2(saved.isEmpty() || !QFileInfo::exists(QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(saved)),
                 qPrintable(saved));
        // A second job: no second dialog, no second try.
        proxy.clear();
        QVERIFY(TestProxy::download(file, &status));
        QCOMPARE(status, "Download failed: " + said());
        QCOMPARE(dialogs.size(), 1);
        if (r.digest)
            QCOMPARE(loginsFor(path), QByteArrayList({QByteArray(), "quill:"})); // a Digest answer that did not prove it
        else
            QCOMPARE(loginsFor(path), QByteArrayList({r.answer == "wrong" ? QByteArray("quill:wrong") : QByteArray()}));
    }

    // The catalogue, the sign-in and two downloads meet the proxy while its dialog is open: they
    // wait for its one answer, or for a pause.
    void allAtOnce()
    {
        if (r.path != "all at once")
            QSKIP("another path");
        hold = true;
        QVERIFY(openMainWindow());
        winMain *w = winMain::existing();
        const QString fileA = store.fileUrl("1", 1);
        const QString fileB = store.fileUrl("2", 1);
        clickCatalog(w);
        User::logOutUser();
        signIn();
        WorkThread *a = startTestJob(fileA);
        WorkThread *b = startTestJob(fileB, "2");
        const QString fileC = store.fileUrl("1", 2);
        WorkThread *c = startTestJob(fileC);
        // Every one of them has met the proxy's 407.
        QTRY_VERIFY_WITH_TIMEOUT(proxy.requests().size() >= 5, kSlowStepMs);
        QVERIFY(requestsSettle());
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(dialogs.first() && dialogs.first()->isVisible());
        // A job paused while the dialog is open stops at once and does not go again.
        b->Cancel();
        QVERIFY(!b->isRunning());
        QCOMPARE(b->DownloadStatus, QString("Download was stopped."));
        // So is a job dropped (its row removed) meanwhile: the answer finds it stopped.
        c->Abort();
        QCOMPARE(c->DownloadStatus, QString("Download was stopped."));
        QSignalSpy cEnded(c, &WorkThread::runEnded);
        dialogs.first()->done(answer(dialogs.first()));
        QVERIFY(waitJobEnd(a));
        QCOMPARE(dialogs.size(), 1);
        if (r.answer == "give") {
            QCOMPARE(a->DownloadStatus, QString("Download done."));
            QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store.productCount(), kSlowStepMs);
            QTRY_VERIFY_WITH_TIMEOUT(User::isSignIn, kSlowStepMs);
            QCOMPARE(loginsFor(QUrl(fileA).path().toUtf8()), QByteArrayList({QByteArray(), kLogin}));
            QVERIFY(requestsSettle());
            QCOMPARE(loginsFor(QUrl(fileB).path().toUtf8()), QByteArrayList({QByteArray()}));
            QCOMPARE(b->DownloadStatus, QString("Download was stopped."));
            QCOMPARE(loginsFor(QUrl(fileC).path().toUtf8()), QByteArrayList({QByteArray()}));
            QCOMPARE(c->DownloadStatus, QString("Download was stopped."));
            QCOMPARE(cEnded.size(), 0); // its end was told when it was dropped
            return;
        }
        QCOMPARE(a->DownloadStatus, "Download failed: " + said());
        QCOMPARE(b->DownloadStatus, QString("Download was stopped."));
        QCOMPARE(c->DownloadStatus, QString("Download was stopped."));
        QCOMPARE(cEnded.size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(messages().contains("ERROR: " + said()), kSlowStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(winSignIn::existing()->lbStatus->text(), said(), kSlowStepMs);
        // None went again.
        QVERIFY(requestsSettle());
        for (const QString &f : {fileA, fileB, fileC})
            QCOMPARE(loginsFor(QUrl(f).path().toUtf8()), QByteArrayList({QByteArray()}));
        for (const TestProxy::Request &q : proxy.requests())
            QVERIFY2(q.login.isEmpty(), q.target.constData());
    }

    // A retry that meets the proxy's 407 again goes no third time, whatever login is kept by then.
    void retriedOnce()
    {
        if (!r.path.startsWith("changed"))
            QSKIP("another path");
        const QString file = store.fileUrl("1", 1);
        const QByteArray path = QUrl(file).path().toUtf8();
        if (r.path == "changed socket") {
            HttpSocket socket;
            QSignalSpy errors(&socket, &HttpSocket::Error);
            QSignalSpy pages(&socket, &HttpSocket::PageReceived);
            socket.get(file);
            QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, kSlowStepMs);
            QCOMPARE(errors.first().at(0).toInt(), int(HttpSocket::ProxyRefused));
            QCOMPARE(errors.first().at(1).toString(), said());
            QVERIFY(requestsSettle());
            QCOMPARE(pages.size(), 0);
        } else {
            QString status;
            QVERIFY(TestProxy::download(file, &status));
            QCOMPARE(status, "Download failed: " + said());
            QVERIFY(requestsSettle());
        }
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(loginsFor(path), QByteArrayList({QByteArray(), "quill:wrong"}));
    }

    // A socket that sends a second request while the first waits for the login dialog: the answer
    // sends the second again, never the first.
    void secondRequest()
    {
        if (r.path != "second request")
            QSKIP("another path");
        hold = true;
        const QString first = store.fileUrl("1", 1);
        const QString second = store.fileUrl("2", 1);
        HttpSocket socket;
        QSignalSpy pages(&socket, &HttpSocket::PageReceived);
        QSignalSpy errors(&socket, &HttpSocket::Error);
        socket.get(first);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.size(), 1, kSlowStepMs);
        socket.get(second);
        QTRY_COMPARE_WITH_TIMEOUT(loginsFor(QUrl(second).path().toUtf8()).size(), 1, kSlowStepMs);
        QVERIFY(requestsSettle());
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(dialogs.first() && dialogs.first()->isVisible());
        dialogs.first()->done(answer(dialogs.first()));
        QTRY_COMPARE_WITH_TIMEOUT(pages.size(), 1, kSlowStepMs);
        QCOMPARE(pages.first().at(0).toString(), second);
        QCOMPARE(pages.first().at(1).toInt(), 200);
        QVERIFY(requestsSettle());
        QCOMPARE(pages.size(), 1);
        QCOMPARE(errors.size(), 0);
        QCOMPARE(loginsFor(QUrl(first).path().toUtf8()), QByteArrayList({QByteArray()}));
        QCOMPARE(loginsFor(QUrl(second).path().toUtf8()), QByteArrayList({QByteArray(), kLogin}));
        QCOMPARE(dialogs.size(), 1);
    }

    // A request dropped while its login is asked for stays dropped: the answer sends nothing. A
    // request of another socket waits for the same answer behind it: once that one has gone again,
    // the dropped one's answer has come too.
    void abortedWhileAsked()
    {
        if (r.path != "aborted")
            QSKIP("another path");
        hold = true;
        const QString dropped = store.fileUrl("1", 1);
        const QString witness = store.fileUrl("2", 1);
        HttpSocket socket;
        QSignalSpy pages(&socket, &HttpSocket::PageReceived);
        QSignalSpy errors(&socket, &HttpSocket::Error);
        socket.get(dropped);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.size(), 1, kSlowStepMs);
        HttpSocket other;
        QSignalSpy otherPages(&other, &HttpSocket::PageReceived);
        other.get(witness);
        QTRY_COMPARE_WITH_TIMEOUT(loginsFor(QUrl(witness).path().toUtf8()).size(), 1, kSlowStepMs);
        QVERIFY(requestsSettle());
        QVERIFY(socket.isBusy());
        socket.abort();
        QVERIFY(!socket.isBusy());
        QVERIFY(dialogs.first() && dialogs.first()->isVisible());
        dialogs.first()->done(answer(dialogs.first()));
        QTRY_COMPARE_WITH_TIMEOUT(otherPages.size(), 1, kSlowStepMs);
        QVERIFY(requestsSettle());
        QCOMPARE(loginsFor(QUrl(witness).path().toUtf8()), QByteArrayList({QByteArray(), kLogin}));
        QCOMPARE(loginsFor(QUrl(dropped).path().toUtf8()), QByteArrayList({QByteArray()}));
        QCOMPARE(pages.size(), 0);
        QCOMPARE(errors.size(), 0);
        QVERIFY(!socket.isBusy());
        QCOMPARE(dialogs.size(), 1);
    }
};

// A program without windows (no QApplication) cannot ask: the request ends with the proxy named.
class NoWindowsRow : public QObject
{
    Q_OBJECT
    TestProxy proxy;

private slots:
    void refusedUnasked()
    {
        TestProxy::clearEnvironment();
        QVERIFY(proxy.start());
        proxy.requireLogin(kLogin);
        qputenv("http_proxy", proxy.address("").toUtf8());
        HttpSocket socket;
        QSignalSpy errors(&socket, &HttpSocket::Error);
        QSignalSpy pages(&socket, &HttpSocket::PageReceived);
        socket.get(QStringLiteral("http://127.0.0.1:9/file"));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, kSlowStepMs);
        QCOMPARE(errors.first().at(0).toInt(), int(HttpSocket::ProxyRefused));
        QCOMPARE(errors.first().at(1).toString(), "The proxy at " + proxy.hostPort() + " asks for a login.");
        QCOMPARE(pages.size(), 0);
        QCOMPARE(proxy.requests().size(), 1);
        QVERIFY(proxy.requests().first().login.isEmpty());
    }
};

int main(int argc, char **argv)
{
    for (const Row &r : kRows)
        if (r.name == qgetenv(kRow))
            g_row = &r;
    if (g_row && g_row->path == "no windows") {
        qunsetenv(kRow);
        QCoreApplication app(argc, argv);
        NoWindowsRow t;
        return QTest::qExec(&t, argc, argv);
    }
    if (g_row) {
        qunsetenv(kRow);
        return execInApp<LoginRow>(argc, argv);
    }
    // Each row runs in a fresh process of this test.
    QByteArrayList names;
    for (const Row &r : kRows)
        names << r.name;
    return runRowsInChildren(argc, argv, kRow, names);
}

#include "tst_proxylogin.moc"
