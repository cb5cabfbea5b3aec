#include "devstore/DevStore.h"

#include <httplib.h>
#include <thread>

class DevStoreImpl
{
public:
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

DevStore::DevStore() : d(std::make_unique<DevStoreImpl>()) {}

DevStore::~DevStore() { stop(); }

bool DevStore::start(quint16 port, const QString &dataFile)
{
    Q_UNUSED(dataFile);
    d->server.Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><body>Zandrovex</body></html>", "text/html");
    });
    if (port == 0)
        d->port = d->server.bind_to_any_port("127.0.0.1");
    else
        d->port = d->server.bind_to_port("127.0.0.1", port) ? port : -1;
    if (d->port <= 0)
        return false;
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    return true;
}

void DevStore::stop()
{
    if (d->thread.joinable()) {
        d->server.stop();
        d->thread.join();
    }
}

quint16 DevStore::port() const { return quint16(d->port); }

QString DevStore::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(d->port); }
