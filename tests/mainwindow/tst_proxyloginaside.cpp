// The proxy's login dialog comes while the user may be typing in another window: it must not take
// those keys. On a real X server with a window manager, keys typed with xdotool go wherever the
// window manager put the keyboard: they stay in the window the user types in, while the dialog
// waits on screen and takes the keys once the user moves to it. Both ways of asking: the store's
// requests' (nothing else waits) and the web engine's (the view waits for the answer, taking no
// input meanwhile).
#include "support/PrivateDesktop.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"
#include "platform/HttpSocket.h"
#include "platform/ProxyLogin.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace {

// Keys as the X server delivers them: to the window that has the keyboard.
bool typeOnKeyboard(const QString &text)
{
    return QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", text}) == 0;
}

} // namespace

class tst_proxyloginaside : public QObject
{
    Q_OBJECT
    TestProxy proxy;

    // A window the user types in, in front and with the keyboard.
    bool typingWindow(QWidget *window, QLineEdit *edit)
    {
        window->setWindowTitle("Typing");
        window->resize(400, 120);
        edit->setGeometry(10, 10, 300, 30);
        window->show();
        window->activateWindow();
        edit->setFocus();
        return QTest::qWaitForWindowActive(window, kSlowStepMs);
    }

    // Types while the dialog is up; true once the keys landed somewhere.
    static bool typedInto(QLineEdit *edit, QDialog *dialog, const QString &text)
    {
        auto *user = dialog->findChild<QLineEdit *>("proxyUser");
        if (!user || !typeOnKeyboard(text))
            return false;
        return QTest::qWaitFor([&] { return edit->text() == text || !user->text().isEmpty(); }, kSlowStepMs);
    }

private slots:
    void initTestCase()
    {
        TestProxy::clearEnvironment();
        QVERIFY(proxy.start());
        proxy.requireLogin("quill:s3cret");
        qputenv("http_proxy", proxy.address().toUtf8());
    }

    void storeRequestAsksAside()
    {
        QWidget window;
        auto *edit = new QLineEdit(&window);
        QVERIFY(typingWindow(&window, edit));
        HttpSocket socket;
        socket.get(QStringLiteral("http://127.0.0.1:9/page"));
        QTRY_VERIFY_WITH_TIMEOUT(ProxyLogin::openDialog() && ProxyLogin::openDialog()->isVisible(), kSlowStepMs);
        QPointer<QDialog> dialog = ProxyLogin::openDialog();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data(), kSlowStepMs));
        QVERIFY(typedInto(edit, dialog, "abc"));
        QCOMPARE(edit->text(), QString("abc"));
        QVERIFY(dialog->findChild<QLineEdit *>("proxyUser")->text().isEmpty());
        QCOMPARE(QApplication::activeWindow(), &window);

        // The user clicks into it: now it takes the keys.
        auto *user = dialog->findChild<QLineEdit *>("proxyUser");
        const QPoint at = user->mapTo(dialog.data(), user->rect().center());
        QCOMPARE(QProcess::execute("xdotool", {"mousemove", "--window", QString::number(dialog->winId()), QString::number(at.x()),
                                               QString::number(at.y()), "click", "1"}),
                 0);
        QVERIFY(QTest::qWaitForWindowActive(dialog.data(), kSlowStepMs));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), user, kSlowStepMs);
        QVERIFY(typedInto(edit, dialog, "quill"));
        QCOMPARE(dialog->findChild<QLineEdit *>("proxyUser")->text(), QString("quill"));
        QCOMPARE(edit->text(), QString("abc"));
        dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, kSlowStepMs);
        QVERIFY(requestsSettle());
    }

    // The engine's way: the answer is waited for in place, and the view waits with it; another
    // window of the program keeps its keys.
    void engineAsksAside()
    {
        QWidget viewWindow;
        viewWindow.setWindowTitle("View");
        viewWindow.resize(500, 300);
        viewWindow.move(450, 200);
        viewWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewWindow, kSlowStepMs));
        QWidget window;
        auto *edit = new QLineEdit(&window);
        QVERIFY(typingWindow(&window, edit));

        bool typed = false;
        bool viewTookInput = true;
        QString said;
        QTimer::singleShot(0, &viewWindow, [&] {
            QTimer::singleShot(0, &viewWindow, [&] {
                QPointer<QDialog> dialog = ProxyLogin::openDialog();
                if (!dialog || !QTest::qWaitForWindowExposed(dialog.data(), kSlowStepMs))
                    return;
                typed = typedInto(edit, dialog, "xyz");
                viewTookInput = viewWindow.isEnabled();
                said = dialog->findChild<QLineEdit *>("proxyUser")->text();
                dialog->reject();
            });
            QString user;
            QString password;
            ProxyLogin::askNow("proxy.example:3128", &user, &password, &viewWindow);
        });
        QTRY_VERIFY_WITH_TIMEOUT(typed, kSlowStepMs);
        QCOMPARE(edit->text(), QString("xyz"));
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QVERIFY(!viewTookInput);
        QTRY_VERIFY_WITH_TIMEOUT(!ProxyLogin::openDialog(), kSlowStepMs);
        QVERIFY(viewWindow.isEnabled());
    }
};

// On a real X server with a window manager, which decides where the keyboard goes.
int main(int argc, char **argv)
{
    if (!PrivateDesktop::inside("QUILLORA_LOGIN_ASIDE_ON_X"))
        return PrivateDesktop::runAgain("QUILLORA_LOGIN_ASIDE_ON_X", argc, argv);
    QApplication app(argc, argv);
    tst_proxyloginaside t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_proxyloginaside.moc"
