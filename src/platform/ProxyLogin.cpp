#include "platform/ProxyLogin.h"

#include "platform/CurlTransfer.h"
#include "platform/Dialogs.h"
#include "platform/ProxyDecision.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace ProxyLogin {

namespace {

struct Waiter
{
    QString hostPort;
    QPointer<QObject> context;
    std::function<void(bool)> done;
};
QList<Waiter> g_waiting;
QPointer<QDialog> g_open;
int g_blocked = 0; // callers in waitForOpenDialog

// The web engine asks again for every load a proxy refused the login of: the user is asked once
// more after a refused login, and then no more this session.
constexpr int kMostAsks = 2;
QHash<QString, int> g_asks;

void counted(const QString &hostPort)
{
    QString user;
    QString password;
    // Nothing kept for it: a first ask again (the session's answers were forgotten).
    if (!ProxyDecision::proxyLogin(hostPort, &user, &password) && !ProxyDecision::proxyLoginDeclined(hostPort))
        g_asks.remove(hostPort.toLower());
    ++g_asks[hostPort.toLower()];
}

QDialog *makeDialog(const QString &hostPort)
{
    auto *dialog = new QDialog;
    dialog->setWindowTitle(QStringLiteral("Proxy Login"));
    auto *box = new QVBoxLayout(dialog);
    auto *text = new QLabel(QStringLiteral("The proxy at %1 asks for a login.").arg(hostPort), dialog);
    text->setObjectName(QStringLiteral("proxyLoginText"));
    text->setTextFormat(Qt::PlainText);
    box->addWidget(text);
    auto *form = new QFormLayout;
    auto *userField = new QLineEdit(dialog);
    userField->setObjectName(QStringLiteral("proxyUser"));
    auto *passwordField = new QLineEdit(dialog);
    passwordField->setObjectName(QStringLiteral("proxyPassword"));
    passwordField->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User name:"), userField);
    form->addRow(QStringLiteral("Password:"), passwordField);
    box->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    box->addWidget(buttons);
    return dialog;
}

// Keeps the answer for the session, for every path that meets the proxy.
void keep(const QString &hostPort, bool given, const QString &user, const QString &password)
{
    if (given)
        ProxyDecision::setProxyLogin(hostPort, user, password);
    else
        ProxyDecision::declineProxyLogin(hostPort);
}

void call(const Waiter &w, bool tryAgain)
{
    if (!w.context)
        return;
    QMetaObject::invokeMethod(w.context, [done = w.done, tryAgain] { done(tryAgain); }, Qt::QueuedConnection);
}

void askLater(const QString &hostPort);

// Answers every waiter whose proxy now has an answer; asks for the first that has none.
void settle()
{
    if (g_open)
        return;
    QList<Waiter> still;
    for (const Waiter &w : std::exchange(g_waiting, {})) {
        QString user;
        QString password;
        if (!w.context)
            continue;
        if (ProxyDecision::proxyLoginDeclined(w.hostPort))
            call(w, false);
        else if (ProxyDecision::proxyLogin(w.hostPort, &user, &password))
            call(w, true);
        else
            still << w;
    }
    g_waiting = still;
    if (!g_waiting.isEmpty())
        askLater(g_waiting.first().hostPort);
}

void settleLater()
{
    QTimer::singleShot(0, QCoreApplication::instance(), [] { settle(); });
}

void askLater(const QString &hostPort)
{
    QDialog *dialog = makeDialog(hostPort);
    g_open = dialog;
    counted(hostPort);
    Dialogs::openAside(dialog, [dialog, hostPort](int result) {
        keep(hostPort, result == QDialog::Accepted, dialog->findChild<QLineEdit *>(QStringLiteral("proxyUser"))->text(),
             dialog->findChild<QLineEdit *>(QStringLiteral("proxyPassword"))->text());
        g_open = nullptr;
        settleLater();
    });
}

} // namespace

void whenLoginKnown(const QString &proxyAddress, const QString &sessionLogin, QObject *context,
                    std::function<void(bool tryAgain)> done)
{
    Waiter w{ProxyDecision::proxyHostPort(proxyAddress), context, std::move(done)};
    // Only a program with windows can ask.
    if (proxyAddress.isEmpty() || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        call(w, false);
        return;
    }
    QString user;
    QString password;
    const bool known = !ProxyDecision::proxyLoginDeclined(w.hostPort) && ProxyDecision::proxyLogin(w.hostPort, &user, &password);
    if (ProxyDecision::addressCarriesLogin(proxyAddress)) {
        // The address's own login was refused: not asked for here, but one the user gave (to the
        // web views) meanwhile is tried.
        call(w, known && user + QLatin1Char(':') + password != sessionLogin);
        return;
    }
    if (known) {
        // Given meanwhile: tried; the very login given, refused: the user is not asked again.
        call(w, user + QLatin1Char(':') + password != sessionLogin);
        return;
    }
    g_waiting << w;
    settle();
}

bool afterTransfer(const CurlTransfer &ended, int result, int status, QObject *context,
                   std::function<void(bool tryAgain)> done)
{
    if (!ProxyDecision::proxyAsksLogin(ended.proxyUsed(), result, status, ended.errorText()))
        return false;
    whenLoginKnown(ended.proxyUsed(), ended.proxySessionLogin(), context, std::move(done));
    return true;
}

bool mayAsk(const QString &hostPort)
{
    QString user;
    QString password;
    return !ProxyDecision::proxyLogin(hostPort, &user, &password) || g_asks.value(hostPort.toLower()) < kMostAsks;
}

bool askNow(const QString &hostPort, QString *user, QString *password, QWidget *waiting)
{
    QDialog *dialog = makeDialog(hostPort);
    g_open = dialog;
    counted(hostPort);
    // Shared with the dialog's answer, which may come after a return here.
    struct Answer
    {
        bool answered = false;
        bool given = false;
        QString user;
        QString password;
        QEventLoop wait;
    };
    const auto answer = std::make_shared<Answer>();
    // Gone unanswered (the program quitting): nothing is kept, nothing given.
    QObject::connect(dialog, &QObject::destroyed, &answer->wait, &QEventLoop::quit);
    Dialogs::openAside(dialog, [answer, dialog](int result) {
        answer->answered = true;
        answer->given = result == QDialog::Accepted;
        answer->user = dialog->findChild<QLineEdit *>(QStringLiteral("proxyUser"))->text();
        answer->password = dialog->findChild<QLineEdit *>(QStringLiteral("proxyPassword"))->text();
        answer->wait.quit();
    });
    // What waits for the answer takes no input meanwhile; the rest of the program goes on.
    const QPointer<QWidget> blocked = waiting && waiting->isEnabled() ? waiting : nullptr;
    if (blocked)
        blocked->setEnabled(false);
    if (!answer->answered)
        answer->wait.exec();
    if (blocked)
        blocked->setEnabled(true);
    if (!answer->answered)
        return false;
    *user = answer->user;
    *password = answer->password;
    keep(hostPort, answer->given, *user, *password);
    settleLater();
    return answer->given;
}

QPointer<QDialog> openDialog()
{
    return g_open;
}

bool waitForOpenDialog()
{
    const QPointer<QDialog> open = g_open;
    if (!open)
        return false;
    // Both ways of asking keep the answer before the dialog goes.
    QEventLoop wait;
    QObject::connect(open, &QObject::destroyed, &wait, &QEventLoop::quit);
    ++g_blocked;
    if (open)
        wait.exec();
    --g_blocked;
    return true;
}

int waitingForDialog()
{
    return g_blocked;
}

} // namespace ProxyLogin
