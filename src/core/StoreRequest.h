#pragma once
// One request to the store: Funct first, then the operation's fields in order, one User-agent.
//   StoreRequest req("SignInCustomer"); req.add("Username", u).add("Password", digest);
//   req.send(TCPSocketLogin);   // form-encoded HTTP/1.0 POST to App::authPhp; reply on PageReceived
// The User-agent follows the operation (fixed tags for the account operations, else the versioned
// value); setUserAgent() or send(socket, agent) overrides it. Keep the request to pass it to
// Parser::parseServerMessage(content, kind, request), which stores what was sent, not what a form holds.
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

class HttpSocket;

class StoreRequest
{
public:
    using Fields = QList<QPair<QString, QString>>;

    static const QString SignInAgent;        // "Zandrovex-SI": sign-in and automatic sign-in
    static const QString ForgotPasswordAgent; // "Zandrovex-FP"
    static const QString CreateAccountAgent; // "Zandrovex-CNA": account creation and activation
    static const QString UpdateAccountAgent; // "Zandrovex-UA"

    StoreRequest() = default;
    explicit StoreRequest(const QString &funct);

    // Appends a field after those already set.
    StoreRequest &add(const QString &name, const QString &value);
    StoreRequest &addField(const QString &name, const QString &value) { return add(name, value); }

    QString funct() const { return m_fields.isEmpty() ? QString() : m_fields.first().second; }
    // The value of the first field of that name; empty when there is none.
    QString value(const QString &name) const;
    const Fields &fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }

    void setUserAgent(const QString &agent) { m_agent = agent; }
    QString userAgent() const; // the one set, else the operation's own

    // The form body: name=value pairs joined by "&", each side in the store's encoding.
    QByteArray body() const;
    // The store's form encoding: 27 characters as %XX (upper-case hex), a blank as "+",
    // everything else as its UTF-8 bytes.
    static QByteArray encode(const QString &text);
    // "QVD <major>.<minor> | JKT | <funct>"
    static QString versionedAgent(const QString &funct);
    // The User-agent an operation sends: its fixed tag, else the versioned value.
    static QString agentFor(const QString &funct);

    // Sets the form, the content type and the User-agent on the socket and posts to App::authPhp
    // (the API base address when there is no App). Returns at once. A pending request on the
    // socket is dropped. The socket remembers the request (sentOn).
    void send(HttpSocket *socket, const QString &userAgent = {}) const;
    // The same to another address (tests).
    void sendTo(HttpSocket *socket, const QString &url, const QString &userAgent = {}) const;
    // The request last sent on the socket; empty when none.
    static StoreRequest sentOn(const HttpSocket *socket);

private:
    Fields m_fields;
    QString m_agent;
};

Q_DECLARE_METATYPE(StoreRequest)
