#include "platform/ProxyLogin.h"

#include "platform/CurlTransfer.h"
#include "platform/Dialogs.h"
#include "platform/ProxyDecision.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QTimer>
#include <QVBoxLayout>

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
    Dialogs::openWindow(dialog, [dialog, hostPort](int result) {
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

bool askNow(const QString &hostPort, QString *user, QString *password)
{
    QDialog *dialog = makeDialog(hostPort);
    g_open = dialog;
    const bool given = Dialogs::runModal(dialog) == QDialog::Accepted;
    *user = dialog->findChild<QLineEdit *>(QStringLiteral("proxyUser"))->text();
    *password = dialog->findChild<QLineEdit *>(QStringLiteral("proxyPassword"))->text();
    delete dialog;
    keep(hostPort, given, *user, *password);
    settleLater();
    return given;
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
