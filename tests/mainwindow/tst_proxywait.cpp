// A web view that meets the proxy's demand for a login while the program's own login dialog is
// already on screen waits for that dialog's answer: the user sees one dialog, and the page goes
// through with the login given there, or names the proxy when it was declined. The proxy holds the
// view's first request until the dialog is shown, so the order is certain. The web engine takes its
// proxy when it starts, so each row runs in a process of its own.
#include "support/AppTestMain.h"
#include "support/PageText.h"
#include "support/TestJobs.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"
#include "core/AppColors.h"
#include "core/User.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "platform/ProxyLogin.h"
#include "signin/winSignIn.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

const char kRow[] = "QUILLORA_PROXY_WAIT_ROW";
const QByteArray kLogin = "quill:s3cret";

struct Row
{
    QByteArray name;
    QByteArray first; // whose dialog is on screen: "sign-in" or "download" (a store request)
    bool gives;       // the user gives the login (else cancels)
};

const Row kRows[] = {
    {"sign-in asks, home view waits, login given", "sign-in", true},
    {"sign-in asks, home view waits, login declined", "sign-in", false},
    {"download asks, home view waits, login given", "download", true},
    {"download asks, home view waits, login declined", "download", false},
};

const Row *g_row = nullptr;

} // namespace

class WaitRow : public QObject
{
    Q_OBJECT
    const Row &r = *g_row;
    DevStore store;
    TestProxy proxy;
    QList<QPointer<QDialog>> dialogs; // every login dialog shown, in order; the test answers them
    int waitingWhenAnswered = -1;     // callers waiting for the dialog when it was answered

    // The proxy holds the view's first request until the dialog is on screen.
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool released = false;
    QByteArray home; // the home view's address, as the proxy is asked for it

    void release()
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        released = true;
        holdChanged.notify_all();
    }
    QString said() const { return "The proxy at " + proxy.hostPort() + " asks for a login."; }
    // The logins the proxy was given with requests for target (or, with part, containing it).
    QByteArrayList loginsFor(const QByteArray &target, const QByteArray &method, bool part = false) const
    {
        QByteArrayList out;
        for (const TestProxy::Request &q : proxy.requests())
            if (q.method == method && (part ? q.target.contains(target) : q.target == target))
                out << q.login;
        return out;
    }
    QByteArray asked() const
    {
        QByteArrayList out;
        for (const TestProxy::Request &q : proxy.requests())
            out << q.method + ' ' + q.target + " [" + q.login + ']';
        return out.join('\n');
    }
    QStringList messages() const
    {
        return shownTexts(QStringLiteral("Proxy Login"));
    }
    void answer(QDialog *dialog)
    {
        if (!dialog || !dialog->isVisible())
            return;
        auto *user = dialog->findChild<QLineEdit *>("proxyUser");
        auto *password = dialog->findChild<QLineEdit *>("proxyPassword");
        if (!r.gives || !user || !password) {
            dialog->done(QDialog::Rejected);
            return;
        }
        user->setText("quill");
        password->setText("s3cret");
        dialog->done(QDialog::Accepted);
    }
    // Once a caller waits for the open dialog (or a second dialog came instead), answers every
    // dialog on screen; past a slow step it stops waiting for that. Polled by a timer: the view
    // waits in an event loop of its own, nested in the test's, where only events reach the test.
    void answerOnceWaited()
    {
        auto *poll = new QTimer(this);
        poll->setInterval(5);
        auto shown = std::make_shared<QElapsedTimer>();
        connect(poll, &QTimer::timeout, this, [this, poll, shown] {
            if (dialogs.isEmpty())
                return;
            if (!shown->isValid())
                shown->start();
            if (ProxyLogin::waitingForDialog() == 0 && dialogs.size() < 2 && !shown->hasExpired(kSlowStepMs))
                return;
            poll->stop();
            poll->deleteLater();
            waitingWhenAnswered = ProxyLogin::waitingForDialog();
            for (const QPointer<QDialog> &d : dialogs)
                answer(d);
        });
        poll->start();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(proxy.start());
        TestProxy::clearEnvironment();
        qputenv("http_proxy", proxy.address().toUtf8());
        proxy.requireLogin(kLogin);
        QVERIFY(pointProgramAtStore(&store));
        Dialogs::setTestResponder([this](const Dialogs::Shown &s) {
            if (s.kind != Dialogs::Kind::Window || s.text != QLatin1String("Proxy Login"))
                return int(Dialogs::ActionButton);
            dialogs << s.dialog;
            release();
            return Dialogs::KeepOpen;
        });
        home = QUrl(AppColors::HTTP_HOME_LINK).adjusted(QUrl::NormalizePathSegments).toEncoded();
        if (!home.endsWith('/') && QUrl(AppColors::HTTP_HOME_LINK).path().isEmpty())
            home += '/';
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
        proxy.beforeAnswer([this](const TestProxy::Request &q) {
            if (q.method != "GET" || q.target != home || !q.login.isEmpty())
                return;
            std::unique_lock<std::mutex> lock(holdMutex);
            holdChanged.wait_for(lock, std::chrono::milliseconds(kSlowStepMs), [this] { return released; });
        });
    }
    void cleanupTestCase()
    {
        release();
        DownloadJobList::instance().clearForTests();
        delete winSignIn::existing();
        delete winMain::existing();
    }

    // A store request has the dialog on screen when the home view meets the proxy: the view waits
    // for the dialog's answer and takes it.
    void homeViewWaitsForStoresDialog()
    {
        winMain *w = winMain::shared();
        QSignalSpy homeDone(w->HTMLHome, &HTMLViewer::DocumentComplete);
        QSignalSpy homeFailed(w->HTMLHome, &HTMLViewer::Error);
        w->Event_Open();
        w->show();
        // The view's request is at the proxy, held there until the dialog is on screen.
        QTRY_VERIFY_WITH_TIMEOUT(!loginsFor(home, "GET").isEmpty(), kSlowStepMs);
        answerOnceWaited();
        winSignIn *s = nullptr;
        WorkThread *job = nullptr;
        const QString file = store.fileUrl("1", 1);
        const QByteArray fileTarget = file.toUtf8();
        if (r.first == "sign-in") {
            User::logOutUser();
            s = clickSignIn("demo", "demo");
            QVERIFY(s);
        } else {
            job = startTestJob(file);
        }
        QTRY_VERIFY_WITH_TIMEOUT(waitingWhenAnswered >= 0, 2 * kSlowStepMs);
        QVERIFY2(waitingWhenAnswered == 1 && dialogs.size() == 1,
                 qPrintable(QString("%1 login dialog(s), %2 waiting for the first; the proxy was asked:\n%3")
                                .arg(dialogs.size()).arg(waitingWhenAnswered).arg(QString::fromUtf8(asked()))));
        if (r.gives) {
            if (s)
                QTRY_VERIFY_WITH_TIMEOUT(User::isSignIn, kSlowStepMs);
            else
                QVERIFY(waitJobEnd(job));
            QTRY_COMPARE_WITH_TIMEOUT(homeDone.count(), 1, kSlowStepMs);
            QVERIFY(pageShowsText(w->HTMLHome->page(), [](const QString &t) { return t.contains("Featured products:"); }));
            QVERIFY(homeFailed.isEmpty());
            if (job)
                QCOMPARE(job->DownloadStatus, QString("Download done."));
        } else {
            if (s) {
                QTRY_COMPARE_WITH_TIMEOUT(s->lbStatus->text(), said(), kSlowStepMs);
                QVERIFY(!User::isSignIn);
            } else {
                QVERIFY(waitJobEnd(job));
                QCOMPARE(job->DownloadStatus, "Download failed: " + said());
            }
            QTRY_COMPARE_WITH_TIMEOUT(homeFailed.count(), 1, kSlowStepMs);
            QCOMPARE(homeFailed.first().at(1).toString(), said());
            QCOMPARE(homeDone.count(), 0);
        }
        QVERIFY(requestsSettle());
        QCOMPARE(dialogs.size(), 1);
        if (r.gives)
            QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
        // Both went through the proxy: first without a login, then with the one given, if any.
        const QByteArrayList request = s ? loginsFor("/v1/", "POST", true) : loginsFor(fileTarget, "GET");
        const QByteArrayList view = loginsFor(home, "GET");
        QVERIFY2(request.size() >= 1 && request.first().isEmpty(), asked().constData());
        QVERIFY2(view.size() >= 1 && view.first().isEmpty(), asked().constData());
        if (r.gives) {
            QVERIFY2(request.last() == kLogin, asked().constData());
            QVERIFY2(view.last() == kLogin, asked().constData());
        } else {
            QVERIFY2(!request.contains(kLogin) && !view.contains(kLogin), asked().constData());
        }
    }
};

int main(int argc, char **argv)
{
    for (const Row &r : kRows)
        if (r.name == qgetenv(kRow))
            g_row = &r;
    if (g_row) {
        qunsetenv(kRow);
        return execInApp<WaitRow>(argc, argv);
    }
    // Each row runs in a fresh process of this test.
    QByteArrayList names;
    for (const Row &r : kRows)
        names << r.name;
    return runRowsInChildren(argc, argv, kRow, names);
}

#include "tst_proxywait.moc"
