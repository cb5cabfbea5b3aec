#pragma once
// A forwarding HTTP proxy on loopback, on threads of its own (so it serves while the test waits in
// any loop): plain requests in absolute form and CONNECT tunnels, every host reached on 127.0.0.1.
// It logs each request it was asked for, can ask for a login (407, Basic or Digest) and can refuse
// (403).
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <functional>
#include <thread>
#include <vector>

class TestProxy
{
public:
    struct Request
    {
        QByteArray method; // "GET", "POST", "CONNECT"
        QByteArray target; // "http://host:port/path" or "host:port"
        QByteArray login;  // "user:password" from Proxy-Authorization, empty when none; a Digest
                           // answer that does not prove the login asked for gives "user:"
        QByteArray scheme; // "Basic", "Digest", empty when none
    };
    enum class Auth { Basic, Digest };

    TestProxy();
    ~TestProxy();
    bool start(); // 127.0.0.1, a free port
    quint16 port() const { return m_port; }
    QString address(const QString &login = {}) const; // "http://[login@]127.0.0.1:port"
    QString hostPort() const;

    // Only requests with this login, in that scheme, pass ("user:password"); others get 407 with
    // that scheme's challenge alone. Empty: none asked.
    void requireLogin(const QByteArray &login, Auth auth = Auth::Basic);
    // Every request is answered with this status (403) instead of being passed on; 0: passed on.
    void refuseWith(int status);

    // Unsets every proxy variable, in both cases, and the desktop's names.
    static void clearEnvironment();
    // Starts a Download Manager job for url, as the Download Manager runs it; true once it has
    // ended, its row's text in *status.
    static bool download(const QString &url, QString *status, QString *diskFileName = nullptr);

    // Called on the proxy's own thread with each request, before it is answered.
    void beforeAnswer(std::function<void(const Request &)> call);

    QList<Request> requests() const;
    // Requests whose target contains part (and, when given, that method).
    int count(const QByteArray &part, const QByteArray &method = {}) const;
    void clear();

private:
    void serve(int fd);
    void acceptLoop();
    void passReplyOn(int client, int upstream);

    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::vector<int> m_open; // connections being served, shut down at the end
    QList<Request> m_requests;
    QByteArray m_login;
    Auth m_auth = Auth::Basic;
    QByteArray m_nonce;
    int m_refuse = 0;
    std::function<void(const Request &)> m_beforeAnswer;
};
