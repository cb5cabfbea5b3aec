#pragma once
// A proxy auto-configuration file served over http on 127.0.0.1 from a thread of its own: the
// desktop's settings are read while the test's event loop may be waiting for them. Its answer
// may be held back until the test lets it go.
#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class PacServer
{
public:
    // A PAC that sends host to the proxy on 127.0.0.1:proxyPort and every other host direct.
    static QByteArray script(const QByteArray &host, quint16 proxyPort)
    {
        return "function FindProxyForURL(url, host) {\n"
               "  if (host == \"" + host + "\")\n"
               "    return \"PROXY 127.0.0.1:" + QByteArray::number(proxyPort) + "\";\n"
               "  return \"DIRECT\";\n"
               "}\n";
    }

    ~PacServer()
    {
        release();
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Answers wait for release() from now on.
    void hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_released.notify_all();
    }

    bool start(const QByteArray &body)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        const QByteArray reply = "HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                                 "Content-Length: " + QByteArray::number(body.size())
                                 + "\r\nConnection: close\r\n\r\n" + body;
        m_thread = std::thread([this, reply] {
            for (;;) {
                const int client = ::accept(m_fd, nullptr, nullptr);
                if (client < 0)
                    return;
                QByteArray request;
                char buffer[1024];
                ssize_t n = 0;
                while (!request.contains("\r\n\r\n") && (n = ::read(client, buffer, sizeof buffer)) > 0)
                    request.append(buffer, n);
                if (request.startsWith("GET /proxy.pac "))
                    ++m_asked;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_released.wait(lock, [this] { return !m_held; });
                }
                (void)!::write(client, reply.constData(), size_t(reply.size()));
                ::close(client);
            }
        });
        return true;
    }

    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_port) + "/proxy.pac"; }
    // Requests for the file received (answered or held).
    int asked() const { return m_asked; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<int> m_asked{0};
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    std::thread m_thread;
};
