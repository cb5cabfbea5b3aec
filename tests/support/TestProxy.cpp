#include "support/TestProxy.h"

#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"
#include "support/TestJobs.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Passes bytes both ways until either side closes (or 60 s of silence).
void relay(int a, int b)
{
    char buf[65536];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (::poll(fds, 2, 60000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            if (n <= 0 || !sendAll(fds[1 - i].fd, buf, size_t(n)))
                return;
        }
    }
}

QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// The parameters of a Digest answer: name="value" or name=value, comma separated.
QHash<QByteArray, QByteArray> digestParameters(const QByteArray &value)
{
    QHash<QByteArray, QByteArray> out;
    qsizetype i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ','))
            ++i;
        const qsizetype eq = value.indexOf('=', i);
        if (eq < 0)
            break;
        const QByteArray name = value.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        QByteArray v;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                v += value[i++];
            }
            ++i;
        } else {
            const qsizetype end = value.indexOf(',', i);
            v = value.mid(i, (end < 0 ? value.size() : end) - i).trimmed();
            i = end < 0 ? value.size() : end;
        }
        out.insert(name, v);
    }
    return out;
}

// "user:password" when the answer proves login for this request, else "user:".
QByteArray digestLogin(const QByteArray &value, const QByteArray &method, const QByteArray &nonce,
                       const QByteArray &login)
{
    const auto p = digestParameters(value);
    const QByteArray user = p.value("username");
    const qsizetype colon = login.indexOf(':');
    if (colon < 0 || user != login.left(colon) || p.value("nonce") != nonce)
        return user + ':';
    const QByteArray ha1 = md5Hex(user + ':' + p.value("realm") + ':' + login.mid(colon + 1));
    const QByteArray ha2 = md5Hex(method + ':' + p.value("uri"));
    const QByteArray expected = p.contains("qop")
        ? md5Hex(ha1 + ':' + nonce + ':' + p.value("nc") + ':' + p.value("cnonce") + ':' + p.value("qop") + ':' + ha2)
        : md5Hex(ha1 + ':' + nonce + ':' + ha2);
    return p.value("response") == expected && p.value("realm") == "test proxy" ? login : user + ':';
}

} // namespace

TestProxy::TestProxy()
    : m_nonce(QByteArray::number(QRandomGenerator::global()->generate64(), 16))
{
}

TestProxy::~TestProxy()
{
    m_stopping = true;
    if (m_listen >= 0)
        ::shutdown(m_listen, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    if (m_listen >= 0)
        ::close(m_listen);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
        workers.swap(m_workers);
    }
    for (auto &t : workers)
        t.join();
}

bool TestProxy::start()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listen, 64) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return false;
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void TestProxy::clearEnvironment()
{
    for (const char *v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                          "no_proxy", "NO_PROXY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                          "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(v);
}

bool TestProxy::download(const QString &url, QString *status, QString *diskFileName)
{
    WorkThread *job = startTestJob(url);
    const bool done = waitJobEnd(job) && !job->isActive();
    *status = job->DownloadStatus;
    if (diskFileName)
        *diskFileName = job->DiskFileName;
    return done;
}

QString TestProxy::address(const QString &login) const
{
    return QStringLiteral("http://") + (login.isEmpty() ? QString() : login + QLatin1Char('@')) + hostPort();
}

QString TestProxy::hostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

void TestProxy::requireLogin(const QByteArray &login, Auth auth)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_login = login;
    m_auth = auth;
}

void TestProxy::refuseWith(int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuse = status;
}

QList<TestProxy::Request> TestProxy::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int TestProxy::count(const QByteArray &part, const QByteArray &method) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(std::count_if(m_requests.cbegin(), m_requests.cend(), [&](const Request &r) {
        return r.target.contains(part) && (method.isEmpty() || r.method == method);
    }));
}

void TestProxy::beforeAnswer(std::function<void(const Request &)> call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_beforeAnswer = std::move(call);
}

void TestProxy::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

void TestProxy::acceptLoop()
{
    while (!m_stopping) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (m_stopping)
                return;
            continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.push_back(fd);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void TestProxy::serve(int fd)
{
    QByteArray in;
    char buf[16384];
    int upstream = -1;
    while (!in.contains("\r\n\r\n")) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        in.append(buf, n);
    }
    const qsizetype headEnd = in.indexOf("\r\n\r\n");
    if (headEnd > 0) {
        QList<QByteArray> lines = in.left(headEnd).split('\n');
        for (auto &l : lines)
            l = l.trimmed();
        const QList<QByteArray> first = lines.value(0).split(' ');
        Request r;
        r.method = first.value(0);
        r.target = first.value(1);
        QByteArray login;
        Auth auth = Auth::Basic;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            login = m_login;
            auth = m_auth;
        }
        QByteArrayList kept;
        qsizetype contentLength = 0;
        for (const QByteArray &l : lines.mid(1)) {
            const QByteArray name = l.left(l.indexOf(':')).trimmed().toLower();
            const QByteArray value = l.mid(l.indexOf(':') + 1).trimmed();
            if (name == "proxy-authorization") {
                if (value.startsWith("Basic ")) {
                    r.scheme = "Basic";
                    r.login = QByteArray::fromBase64(value.mid(6));
                } else if (value.startsWith("Digest ")) {
                    r.scheme = "Digest";
                    r.login = digestLogin(value.mid(7), r.method, m_nonce, login);
                }
            } else if (name != "proxy-connection" && name != "connection" && name != "keep-alive") {
                if (name == "content-length")
                    contentLength = value.toLongLong();
                kept << l;
            }
        }
        // The whole body before the answer: a refusal closing on unread bytes would reset the
        // connection under the client's reading of it.
        while (in.size() < headEnd + 4 + contentLength) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in.append(buf, n);
        }
        int refuse = 0;
        std::function<void(const Request &)> before;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests << r;
            before = m_beforeAnswer;
        }
        if (before)
            before(r);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            login = m_login;
            auth = m_auth;
            refuse = m_refuse;
        }
        const QByteArray scheme = auth == Auth::Digest ? "Digest" : "Basic";
        QByteArray answer;
        if (!login.isEmpty() && (r.login != login || r.scheme != scheme)) {
            const QByteArray challenge = auth == Auth::Digest
                ? "Digest realm=\"test proxy\", nonce=\"" + m_nonce + "\", qop=\"auth\", algorithm=MD5"
                : QByteArray("Basic realm=\"test proxy\"");
            answer = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: " + challenge + "\r\n"
                     "Content-Type: text/html\r\nContent-Length: 13\r\nConnection: close\r\n\r\n<p>login</p>\n";
        }
        else if (refuse)
            answer = "HTTP/1.1 " + QByteArray::number(refuse) + " Refused\r\nContent-Type: text/html\r\n"
                     "Content-Length: 15\r\nConnection: close\r\n\r\n<p>refused</p>\n";
        if (!answer.isEmpty()) {
            sendAll(fd, answer.constData(), size_t(answer.size()));
        } else if (r.method == "CONNECT") {
            upstream = connectLoopback(quint16(r.target.mid(r.target.lastIndexOf(':') + 1).toUInt()));
            if (upstream >= 0) {
                static const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
                sendAll(fd, ok, sizeof ok - 1);
                const QByteArray early = in.mid(headEnd + 4);
                if (sendAll(upstream, early.constData(), size_t(early.size())))
                    relay(fd, upstream);
            }
        } else {
            const QUrl url(QString::fromLatin1(r.target));
            upstream = connectLoopback(quint16(url.port(80)));
            if (upstream >= 0) {
                // One request a connection: the server closes it after its answer.
                QByteArray request = r.method + ' ' + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                                     + ' ' + first.value(2) + "\r\n" + kept.join("\r\n")
                                     + "\r\nConnection: close\r\n\r\n" + in.mid(headEnd + 4);
                if (url.path().isEmpty())
                    request.replace(r.method + "  ", r.method + " / ");
                if (sendAll(upstream, request.constData(), size_t(request.size())))
                    passReplyOn(fd, upstream);
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(std::remove(m_open.begin(), m_open.end(), fd), m_open.end());
        // Closed under the lock: the end never shuts down a number reused meanwhile.
        if (upstream >= 0)
            ::close(upstream);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

void TestProxy::passReplyOn(int client, int upstream)
{
    // As a proxy must, it names itself in the reply it passes on: its own answers carry no Via.
    QByteArray head;
    char c = 0;
    while (!head.endsWith("\r\n") && head.size() < 8192 && ::recv(upstream, &c, 1, 0) == 1)
        head.append(c);
    if (head.endsWith("\r\n"))
        head += "Via: 1.1 testproxy\r\n";
    if (sendAll(client, head.constData(), size_t(head.size())))
        relay(client, upstream);
}
