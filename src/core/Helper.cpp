/*
 * Builds the store's sign-in request and password digest, reads numbers from text by the
 * platform's rule, and hands window work to the main window through CoreEvents signals. The
 * automatic sign-in waits for the settings' password through AppPreferences::whenReady before it
 * sends.
 */
#include "core/Helper.h"

#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/CoreEvents.h"
#include "core/StoreRequest.h"

#include "platform/HttpSocket.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <cmath>
#include <QPointer>

namespace Helper {

QString createOnlineURL()
{
    return AppColors::HTTP_API_LINK;
}

QString createAccessURL()
{
    return createOnlineURL();
}

QString CreateMD5Password(const QString &text)
{
    // Only spaces and tabs are trimmed, not newlines, and the UTF-8 bytes are hashed: "  abc\t"
    // hashes as "abc".
    qsizetype start = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    const QByteArray digest = QCryptographicHash::hash(text.mid(start, end - start).toUtf8(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().toUpper());
}

double leadingNumber(const QString &text)
{
    // Matches, at the start, an optional sign, then digits with an optional fraction or a bare
    // fraction, then an optional exponent: "1e3x" gives 1000 and "-.5" gives -0.5.
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

int countValue(const QString &text, int limit)
{
    const double value = leadingNumber(text);
    // Anything below 1 gives 0; otherwise the value is cut to a whole number, so 2.9 gives 2, and
    // with limit 5 a value of 7 gives 5.
    if (!(value >= 1)) // also NaN
        return 0;
    return value >= limit ? limit : int(std::floor(value));
}

void AutoLogin(HttpSocket *socket)
{
    App *app = App::instance();
    AppPreferences *prefs = app ? app->prefs : nullptr;
    // The socket is held through a QPointer, so a socket deleted while the password is still
    // pending is skipped rather than used.
    auto send = [socket = QPointer<HttpSocket>(socket), prefs] {
        if (!socket)
            return;
        StoreRequest request(QStringLiteral("SignInCustomer"));
        // The stored password is a digest already.
        request.add(QStringLiteral("Username"), prefs ? prefs->getPrefItem(QStringLiteral("username")) : QString());
        request.add(QStringLiteral("Password"), prefs ? prefs->getPrefItem(QStringLiteral("password")) : QString());
        request.setUserAgent(StoreRequest::SignInAgent);
        request.send(socket);
    };
    // The digest may still be on its way from the keyring.
    if (prefs)
        prefs->whenReady(send);
    else
        send();
}

void AutoLogin()
{
    // The main window answers with AutoLogin(its TCPSocketAutoLogin).
    emit CoreEvents::instance().autoLoginRequested();
}

void ShowSignInControls(bool show)
{
    emit CoreEvents::instance().signInControlsShown(show);
}

} // namespace Helper
