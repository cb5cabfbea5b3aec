/*
 * Builds a store request as an ordered list of name and value fields, with Funct always first, and
 * turns it into a form-encoded body. send picks the address from App, or the fixed API link when
 * there is none, and passes it to sendTo. sendTo copies the request, applies any agent override
 * and caps the reply body by operation. It then stores the copy on the socket before posting, so
 * that sentOn can recover exactly what went out when the reply arrives.
 */
#include "core/StoreRequest.h"

#include "core/App.h"
#include "core/AppColors.h"
#include "core/ReplyReader.h"
#include "platform/HttpSocket.h"

#include <QVariant>

const QString StoreRequest::SignInAgent = QStringLiteral("Zandrovex-SI");
const QString StoreRequest::ForgotPasswordAgent = QStringLiteral("Zandrovex-FP");
const QString StoreRequest::CreateAccountAgent = QStringLiteral("Zandrovex-CNA");
const QString StoreRequest::UpdateAccountAgent = QStringLiteral("Zandrovex-UA");

namespace {
const char *const kSentProperty = "quilloraStoreRequest";
}

// Funct is placed first so that funct(), which reads the first field's value, finds it; every
// add() comes after.
StoreRequest::StoreRequest(const QString &funct)
{
    m_fields.append({QStringLiteral("Funct"), funct});
}

StoreRequest &StoreRequest::add(const QString &name, const QString &value)
{
    m_fields.append({name, value});
    return *this;
}

// This is a linear, case-sensitive scan where the first field of a name wins. An absent name gives
// an empty string, so a missing field and an empty one look alike.
QString StoreRequest::value(const QString &name) const
{
    for (const auto &f : m_fields)
        if (f.first == name)
            return f.second;
    return {};
}

QString StoreRequest::userAgent() const
{
    // An empty agent counts as unset, so setUserAgent with an empty string brings back the
    // operation's own agent.
    return m_agent.isEmpty() ? agentFor(funct()) : m_agent;
}

QByteArray StoreRequest::encode(const QString &text)
{
    // The characters the store expects escaped; all others travel as raw UTF-8.
    static const QByteArray escaped = QByteArrayLiteral("%&=,/\\][{}`~-_()*^$#!+;<>\r\n");
    // The loop works byte by byte on the UTF-8 form. Bytes of multi-byte characters are never in
    // the ASCII escape set, so they pass through raw. "+" itself is escaped, so a "+" in the
    // output always stands for a blank. Example: "a b&c" becomes "a+b%26c", since '&' is 0x26,
    // giving high nibble 2 and low nibble 6.
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + utf8.size() / 4);
    static const char hex[] = "0123456789ABCDEF";
    for (char c : utf8) {
        if (c == ' ') {
            out.append('+');
        } else if (escaped.contains(c)) {
            out.append('%');
            out.append(hex[(uchar(c) >> 4) & 0xF]);
            out.append(hex[uchar(c) & 0xF]);
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray StoreRequest::body() const
{
    QByteArray out;
    // Fields keep their order, and "&" goes only between pairs. An empty request gives an empty
    // body, and an empty value still sends "name=".
    for (const auto &f : m_fields) {
        if (!out.isEmpty())
            out.append('&');
        out.append(encode(f.first));
        out.append('=');
        out.append(encode(f.second));
    }
    return out;
}

QString StoreRequest::versionedAgent(const QString &funct)
{
    return QStringLiteral("QVD %1.%2 | JKT | %3").arg(App::MajorVersion).arg(App::MinorVersion).arg(funct);
}

QString StoreRequest::agentFor(const QString &funct)
{
    // Operations without a fixed tag, including an empty funct, get the versioned agent.
    if (funct == QLatin1String("SignInCustomer"))
        return SignInAgent;
    if (funct == QLatin1String("ForgotPassword"))
        return ForgotPasswordAgent;
    if (funct == QLatin1String("CreateNewAccount") || funct == QLatin1String("ActivateAccount"))
        return CreateAccountAgent;
    if (funct == QLatin1String("UpdateAccount"))
        return UpdateAccountAgent;
    return versionedAgent(funct);
}

void StoreRequest::send(HttpSocket *socket, const QString &userAgent) const
{
    const App *app = App::instance();
    sendTo(socket, app && !app->authPhp.isEmpty() ? app->authPhp : AppColors::HTTP_API_LINK, userAgent);
}

void StoreRequest::sendTo(HttpSocket *socket, const QString &url, const QString &userAgent) const
{
    // A null socket sends nothing and stores nothing, so sentOn on it stays empty.
    if (!socket)
        return;
    // This copy lets a const request carry the override, so the stored copy holds the agent that
    // was actually sent.
    StoreRequest sent = *this;
    if (!userAgent.isEmpty())
        sent.m_agent = userAgent;
    socket->setHttpVersion10(true);
    // The reader's cap, applied while the reply arrives: a larger one is never held whole.
    socket->setMaxBodyBytes(sent.funct() == QLatin1String("LoadProduct") ? ReplyReader::maxCatalogueBytes()
                                                                         : ReplyReader::MaxReplyBytes);
    socket->setRequestContent(sent.body(), QStringLiteral("application/x-www-form-urlencoded"));
    socket->setRequestHeader(QStringLiteral("User-agent"), sent.userAgent());
    // The request is stored before post(), so it is already in place when a reply handler calls
    // sentOn. A later send on the same socket replaces it.
    socket->setProperty(kSentProperty, QVariant::fromValue(sent));
    socket->post(url);
}

StoreRequest StoreRequest::sentOn(const HttpSocket *socket)
{
    if (!socket)
        return {};
    // A socket without the property gives an empty QVariant, which converts to a default, empty
    // StoreRequest.
    return socket->property(kSentProperty).value<StoreRequest>();
}
