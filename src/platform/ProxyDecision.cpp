#include "platform/ProxyDecision.h"

#include "platform/DesktopProxyReader.h"

#include <QHash>
#include <QHostAddress>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ProxyDecision {

namespace {

class DesktopAnswers : public QObject
{
    Q_OBJECT
signals:
    void answered();
};

QString env(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name)).trimmed();
}
QString firstEnv(std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        const QString v = env(n);
        if (!v.isEmpty())
            return v;
    }
    return {};
}

bool onDesktop()
{
    for (const char *n : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        if (!env(n).isEmpty())
            return true;
    return false;
}

QUrl proxyUrl(const QString &address)
{
    // libcurl takes an address without a scheme as an HTTP proxy's.
    return QUrl(address.contains(QLatin1String("://")) ? address : QStringLiteral("http://") + address);
}

int proxyPort(const QUrl &url)
{
    // libcurl's default where the address names no port.
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : 1080);
}

// The desktop's answers, one per scheme, host and port: asked once for each, on a thread of its
// own, of the desktop's reader (which may fetch a PAC file with no time limit and run it).
// The state outlives every static: the thread may still be inside libproxy when the program ends.
struct Desktop
{
    std::mutex mutex;
    std::condition_variable answered;
    QHash<QString, QString> answers;
    QHash<QString, std::chrono::steady_clock::time_point> asking; // keys on their way, since when
    QList<QPair<QString, QString>> queue;                           // key, address
    bool stuck = false; // a question ran out of time and has not been answered yet
    bool threadStarted = false;
    DesktopAnswers *notifier = new DesktopAnswers; // tells the waiting callers, never deleted
};
Desktop &desktop()
{
    static Desktop *d = new Desktop;
    return *d;
}

// libproxy may fetch a PAC file with no time limit of its own: no caller waits longer than this
// after a question was first asked.
std::atomic<int> g_desktopLimitMs{1000};

QString desktopKey(const QUrl &url)
{
    return url.scheme().toLower() + QLatin1String("://") + url.host().toLower() + QLatin1Char(':')
           + QString::number(url.port(-1));
}

// The desktop's answer for address: the first proxy libproxy names, in the form the rest of the
// program takes ("" direct).
QString askDesktop(const QString &address)
{
    QString chosen;
    bool decided = false;
    for (const QByteArray &named : DesktopProxyReader::proxiesFor(QUrl(address).toEncoded())) {
        if (decided)
            break;
        const QUrl p = QUrl::fromEncoded(named);
        const QString scheme = p.scheme().toLower();
        if (scheme == QLatin1String("direct")) {
            decided = true;
            continue;
        }
        QUrl out = p;
        out.setPath({});
        if (scheme == QLatin1String("socks") || scheme == QLatin1String("socks5"))
            out.setScheme(QStringLiteral("socks5h"));
        else if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            continue; // a kind of proxy libcurl and the engine are not given
        if (out.host().isEmpty())
            continue;
        chosen = out.toString(QUrl::FullyEncoded);
        decided = true;
    }
    return chosen;
}

// Puts the question for url on the desktop thread's queue, unless it is answered or on its way.
// Called with the mutex held.
void askLocked(Desktop &d, const QString &key, const QUrl &url)
{
    if (d.answers.contains(key) || d.asking.contains(key))
        return;
    d.asking.insert(key, std::chrono::steady_clock::now());
    d.queue.append({key, url.toString(QUrl::FullyEncoded)});
    if (!d.threadStarted) {
        d.threadStarted = true;
        std::thread([&d] {
            std::unique_lock<std::mutex> lock(d.mutex);
            for (;;) {
                d.answered.wait(lock, [&d] { return !d.queue.isEmpty(); });
                const QPair<QString, QString> next = d.queue.takeFirst();
                lock.unlock();
                const QString answer = askDesktop(next.second);
                lock.lock();
                d.asking.remove(next.first);
                d.answers.insert(next.first, answer);
                d.stuck = false;
                d.answered.notify_all();
                lock.unlock();
                emit d.notifier->answered();
                lock.lock();
            }
        }).detach();
    }
    d.answered.notify_all();
}

// How long a caller may still wait for the question of key; 0 when its time is up. Called with
// the mutex held, the question on its way.
std::chrono::milliseconds timeLeftLocked(Desktop &d, const QString &key)
{
    const auto since = d.asking.value(key, std::chrono::steady_clock::now());
    const auto left = since + std::chrono::milliseconds(g_desktopLimitMs.load()) - std::chrono::steady_clock::now();
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(left));
}

void giveUpLocked(Desktop &d)
{
    if (d.stuck)
        return;
    d.stuck = true;
    qWarning("The desktop's proxy settings did not answer within %d ms: connecting directly until they do.",
             g_desktopLimitMs.load());
}

QString desktopProxyFor(const QUrl &url)
{
    const QString key = desktopKey(url);
    Desktop &d = desktop();
    std::unique_lock<std::mutex> lock(d.mutex);
    const auto found = d.answers.constFind(key);
    if (found != d.answers.constEnd())
        return *found;
    // While the desktop does not answer, nothing more waits for it.
    if (d.stuck)
        return {};
    askLocked(d, key, url);
    const bool answered = d.answered.wait_for(lock, timeLeftLocked(d, key), [&d, &key] {
        return d.answers.contains(key) || d.stuck;
    });
    if (d.answers.contains(key))
        return d.answers.value(key);
    if (!answered)
        giveUpLocked(d);
    return {};
}

// The questions the web engine's arguments need: each address in either scheme (the engine's
// rules are per scheme), its port kept in its own scheme only.
QList<QUrl> engineQuestions(const QStringList &addresses)
{
    QList<QUrl> questions;
    for (const QString &a : addresses) {
        const QUrl url(a);
        if (url.host().isEmpty())
            continue;
        for (const QString scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
            QUrl asked = url;
            asked.setScheme(scheme);
            if (scheme != url.scheme().toLower())
                asked.setPort(-1);
            questions << asked;
        }
    }
    return questions;
}

std::mutex g_loginMutex;
QHash<QString, QPair<QString, QString>> g_logins;
QSet<QString> g_declined;
QHash<QString, unsigned long> g_schemes; // the login schemes each proxy offered

} // namespace

void setDesktopLimitForTests(int ms)
{
    g_desktopLimitMs = ms;
}

void askDesktopEarly(const QStringList &addresses)
{
    if (!systemProxy().desktop)
        return;
    Desktop &d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    for (const QUrl &url : engineQuestions(addresses))
        askLocked(d, desktopKey(url), url);
}

bool decided(const Proxy &proxy, const QString &url)
{
    if (!(proxy.applied ? proxy : systemProxy()).desktop)
        return true;
    const QUrl target(url);
    const QString key = desktopKey(target);
    Desktop &d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.answers.contains(key) || d.stuck)
        return true;
    askLocked(d, key, target);
    if (timeLeftLocked(d, key).count() > 0)
        return false;
    giveUpLocked(d);
    return true;
}

void whenDecided(const QString &url, QObject *context, std::function<void()> done)
{
    const QUrl target(url);
    const QString key = desktopKey(target);
    Desktop &d = desktop();
    std::chrono::milliseconds left;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        askLocked(d, key, target);
        left = timeLeftLocked(d, key);
    }
    // Whichever comes first on context's thread, the answer or the end of the time left; once.
    auto fired = std::make_shared<bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto fire = [fired, connection, done, key](bool timeUp) {
        if (*fired)
            return;
        Desktop &d = desktop();
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            if (!d.answers.contains(key) && !d.stuck) {
                if (!timeUp)
                    return; // another question was answered
                giveUpLocked(d);
            }
        }
        *fired = true;
        QObject::disconnect(*connection);
        done();
    };
    *connection = QObject::connect(d.notifier, &DesktopAnswers::answered, context, [fire] { fire(false); });
    QTimer::singleShot(left, context, [fire] { fire(true); });
    // Answered before the connection was made.
    QMetaObject::invokeMethod(context, [fire] { fire(false); }, Qt::QueuedConnection);
}

Proxy systemProxy()
{
    Proxy p;
    p.applied = true;
    const QString all = firstEnv({"all_proxy", "ALL_PROXY"});
    p.http = firstEnv({"http_proxy", "HTTP_PROXY"});
    if (p.http.isEmpty())
        p.http = all;
    p.https = firstEnv({"https_proxy", "HTTPS_PROXY"});
    if (p.https.isEmpty())
        p.https = all;
    p.noProxy = firstEnv({"no_proxy", "NO_PROXY"});
    p.desktop = p.http.isEmpty() && p.https.isEmpty() && onDesktop();
    return p;
}

namespace {

// One entry of a no_proxy list: a host, a domain, an address or a range, and the port it is for
// (-1 any): "example.org", "127.0.0.1:8080", "[::1]:8080", "10.0.0.0/8".
struct NoProxyEntry
{
    QString host;
    int port = -1;
};

NoProxyEntry noProxyEntry(const QString &entry)
{
    const QString e = entry.toLower();
    NoProxyEntry out;
    bool ok = false;
    if (e.startsWith(QLatin1Char('[')) && e.contains(QLatin1Char(']'))) {
        const qsizetype close = e.indexOf(QLatin1Char(']'));
        out.host = e.mid(1, close - 1);
        const QString rest = e.mid(close + 1);
        if (rest.startsWith(QLatin1Char(':'))) {
            const int port = rest.mid(1).toInt(&ok);
            if (ok)
                out.port = port;
        }
        return out;
    }
    // More than one colon is an IPv6 address without a port.
    if (e.count(QLatin1Char(':')) == 1 && !e.contains(QLatin1Char('/'))) {
        const int port = e.section(QLatin1Char(':'), 1).toInt(&ok);
        if (ok) {
            out.host = e.section(QLatin1Char(':'), 0, 0);
            out.port = port;
            return out;
        }
    }
    out.host = e;
    return out;
}

QStringList noProxyEntries(const QString &noProxy)
{
    return noProxy.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
}

} // namespace

bool bypasses(const QString &noProxy, const QString &host, int port)
{
    QString h = host.toLower();
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    while (h.endsWith(QLatin1Char('.')))
        h.chop(1);
    if (h.isEmpty())
        return false;
    const QHostAddress address(h);
    for (const QString &raw : noProxyEntries(noProxy)) {
        if (raw == QLatin1String("*"))
            return true;
        const NoProxyEntry entry = noProxyEntry(raw);
        if (entry.port >= 0 && entry.port != port)
            continue;
        QString e = entry.host;
        if (!address.isNull()) {
            if (e.contains(QLatin1Char('/'))) {
                const auto subnet = QHostAddress::parseSubnet(e);
                if (!subnet.first.isNull() && address.isInSubnet(subnet))
                    return true;
            } else if (QHostAddress(e) == address) {
                return true;
            }
            continue;
        }
        while (e.startsWith(QLatin1Char('.')))
            e.remove(0, 1);
        while (e.endsWith(QLatin1Char('.')))
            e.chop(1);
        if (!e.isEmpty() && (h == e || h.endsWith(QLatin1Char('.') + e)))
            return true;
    }
    return false;
}

QString proxyFor(const Proxy &proxy, const QString &url)
{
    const QUrl target(url);
    const bool secure = target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (proxy.desktop)
        return desktopProxyFor(target);
    const QString chosen = secure ? proxy.https : proxy.http;
    if (chosen.isEmpty() || bypasses(proxy.noProxy, target.host(), target.port(secure ? 443 : 80)))
        return {};
    return chosen;
}

bool throughProxy(const QString &url)
{
    return !proxyFor(systemProxy(), url).isEmpty();
}

QString proxyHostPort(const QString &proxyAddress)
{
    const QUrl u = proxyUrl(proxyAddress);
    QString host = u.host();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return host + QLatin1Char(':') + QString::number(proxyPort(u));
}

QString applyProxy(void *easy, const Proxy &proxy, const QString &url, QString *sessionLogin)
{
    if (sessionLogin)
        sessionLogin->clear();
    if (!easy)
        return {};
    const QString chosen = proxyFor(proxy.applied ? proxy : systemProxy(), url);
    // The choice is made here, no_proxy included: libcurl reads no variable of its own.
    curl_easy_setopt(easy, CURLOPT_PROXY, chosen.toUtf8().constData()); // "" = direct
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    if (chosen.isEmpty())
        return chosen;
    // Whatever scheme the proxy asks for (Digest, NTLM, Negotiate), not Basic alone. Once it is
    // known what the proxy offers, a login goes with the first request instead of after a 407.
    unsigned long schemes = CURLAUTH_ANY;
    {
        std::lock_guard<std::mutex> lock(g_loginMutex);
        schemes = g_schemes.value(proxyHostPort(chosen).toLower(), CURLAUTH_ANY);
    }
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(schemes));
    QString user;
    QString password;
    if (proxyLogin(proxyHostPort(chosen), &user, &password)) {
        // The user's login replaces one the address carries (the user is asked only where the
        // proxy refused that one); libcurl would take the address's over it.
        if (addressCarriesLogin(chosen)) {
            QUrl bare = proxyUrl(chosen);
            bare.setUserInfo({});
            curl_easy_setopt(easy, CURLOPT_PROXY, bare.toString(QUrl::FullyEncoded).toUtf8().constData());
        }
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.toUtf8().constData());
        if (sessionLogin)
            *sessionLogin = user + QLatin1Char(':') + password;
    }
    return chosen;
}

void noteProxySchemes(void *easy, const QString &proxyAddress)
{
    long offered = 0;
    if (!easy || proxyAddress.isEmpty() || curl_easy_getinfo(easy, CURLINFO_PROXYAUTH_AVAIL, &offered) != CURLE_OK
        || offered == 0)
        return;
    std::lock_guard<std::mutex> lock(g_loginMutex);
    g_schemes.insert(proxyHostPort(proxyAddress).toLower(), (unsigned long)offered);
}

void setProxyLogin(const QString &hostPort, const QString &user, const QString &password)
{
    std::lock_guard<std::mutex> lock(g_loginMutex);
    g_logins.insert(hostPort.toLower(), {user, password});
}

bool proxyLogin(const QString &hostPort, QString *user, QString *password)
{
    std::lock_guard<std::mutex> lock(g_loginMutex);
    const auto found = g_logins.constFind(hostPort.toLower());
    if (found == g_logins.constEnd())
        return false;
    *user = found->first;
    *password = found->second;
    return true;
}

void declineProxyLogin(const QString &hostPort)
{
    std::lock_guard<std::mutex> lock(g_loginMutex);
    g_declined.insert(hostPort.toLower());
}

bool proxyLoginDeclined(const QString &hostPort)
{
    std::lock_guard<std::mutex> lock(g_loginMutex);
    return g_declined.contains(hostPort.toLower());
}

void forgetProxyLogins()
{
    std::lock_guard<std::mutex> lock(g_loginMutex);
    g_logins.clear();
    g_declined.clear();
    g_schemes.clear();
}

bool addressCarriesLogin(const QString &proxyAddress)
{
    return !proxyUrl(proxyAddress).userName().isEmpty();
}

namespace {

QString bracketed(const QString &host)
{
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

// The engine reads no GNOME setting of its own: it is given the desktop's answers for the
// addresses the program's views load, each scheme's proxy from the first one proxied, and every
// address the desktop sends direct named exactly.
QStringList desktopEngineArguments(const QStringList &addresses)
{
    QString http;
    QString https;
    QStringList direct;
    for (const QUrl &asked : engineQuestions(addresses)) {
        const QString chosen = desktopProxyFor(asked);
        QString &slot = asked.scheme() == QLatin1String("https") ? https : http;
        if (chosen.isEmpty()) {
            direct << asked.scheme() + QLatin1String("://") + bracketed(asked.host());
            if (asked.port() != -1)
                direct.last() += QLatin1Char(':') + QString::number(asked.port());
        } else if (slot.isEmpty()) {
            slot = chosen;
        }
    }
    if (http.isEmpty() && https.isEmpty())
        return {QStringLiteral("--no-proxy-server")};
    Proxy fixed;
    fixed.http = http;
    fixed.https = https;
    QStringList arguments = webEngineProxyArguments(fixed);
    direct.removeDuplicates();
    for (QString &argument : arguments)
        if (argument.startsWith(QLatin1String("--proxy-bypass-list=")) && !direct.isEmpty())
            argument += QLatin1Char(';') + direct.join(QLatin1Char(';'));
    return arguments;
}

} // namespace

QStringList webEngineProxyArguments(const Proxy &proxy, const QStringList &addresses)
{
    if (proxy.desktop)
        return desktopEngineArguments(addresses);
    if (proxy.http.isEmpty() && proxy.https.isEmpty())
        return {QStringLiteral("--no-proxy-server")};
    if (proxy.noProxy.trimmed() == QLatin1String("*"))
        return {QStringLiteral("--no-proxy-server")};
    // The engine's form of a proxy: scheme://host:port, the login left out (it asks for it).
    const auto server = [](const QString &address) {
        const QUrl u = proxyUrl(address);
        QString scheme = u.scheme().toLower();
        if (scheme == QLatin1String("socks5h"))
            scheme = QStringLiteral("socks5");
        else if (scheme == QLatin1String("socks4a"))
            scheme = QStringLiteral("socks4");
        return scheme + QLatin1String("://") + proxyHostPort(address);
    };
    QStringList rules;
    if (!proxy.http.isEmpty())
        rules << QStringLiteral("http=") + server(proxy.http);
    if (!proxy.https.isEmpty())
        rules << QStringLiteral("https=") + server(proxy.https);
    // The engine's list names a host exactly; no_proxy names it with the domains below it.
    // The engine would reach loopback addresses directly of its own accord; libcurl does not. The
    // engine takes the first rule that matches: this one first, so that no_proxy can still name
    // such an address.
    QStringList bypass{QStringLiteral("<-loopback>")};
    // The same reading of the list as bypasses(), a port included.
    for (const QString &raw : noProxyEntries(proxy.noProxy)) {
        const NoProxyEntry entry = noProxyEntry(raw);
        QString e = entry.host;
        while (e.startsWith(QLatin1Char('.')))
            e.remove(0, 1);
        if (e.isEmpty())
            continue;
        const bool address = e.contains(QLatin1Char('/')) || !QHostAddress(e).isNull();
        if (address && e.contains(QLatin1Char(':')) && !e.contains(QLatin1Char('/')))
            e = QLatin1Char('[') + e + QLatin1Char(']');
        const QString port = entry.port >= 0 ? QLatin1Char(':') + QString::number(entry.port) : QString();
        bypass << e + port;
        if (!address)
            bypass << QStringLiteral("*.") + e + port;
    }
    return {QStringLiteral("--proxy-server=") + rules.join(QLatin1Char(';')),
            QStringLiteral("--proxy-bypass-list=") + bypass.join(QLatin1Char(';'))};
}

namespace {

// The proxy's own answer that ended a request through it; 0 none, -1 it could not be reached.
int refusalStatus(int curlCode, int httpStatus, const QString &errorText, bool forbiddenIsProxys)
{
    // Through a proxy, libcurl connects to nothing but the proxy.
    if (curlCode == CURLE_COULDNT_RESOLVE_PROXY || curlCode == CURLE_COULDNT_CONNECT || curlCode == CURLE_PROXY)
        return -1;
    static const QRegularExpression tunnel(QStringLiteral("CONNECT tunnel failed, response (\\d{3})"));
    const QRegularExpressionMatch m = tunnel.match(errorText);
    if (curlCode != CURLE_OK && m.hasMatch())
        return m.captured(1).toInt();
    if (httpStatus == 407 || (httpStatus == 403 && forbiddenIsProxys))
        return httpStatus;
    return 0;
}

} // namespace

bool proxyAsksLogin(const QString &proxyAddress, int curlCode, int httpStatus, const QString &errorText)
{
    return !proxyAddress.isEmpty() && refusalStatus(curlCode, httpStatus, errorText, false) == 407;
}

QString proxyRefusal(const QString &proxyAddress, int curlCode, int httpStatus, const QString &errorText,
                     bool forbiddenIsProxys)
{
    if (proxyAddress.isEmpty())
        return {};
    const QString at = QStringLiteral("The proxy at ") + proxyHostPort(proxyAddress);
    const int status = refusalStatus(curlCode, httpStatus, errorText, forbiddenIsProxys);
    if (status < 0)
        return at + QStringLiteral(" cannot be reached.");
    if (status == 407)
        return at + QStringLiteral(" asks for a login.");
    if (status != 0)
        return at + QStringLiteral(" refused the request (%1).").arg(status);
    return {};
}

} // namespace ProxyDecision

#include "ProxyDecision.moc"
