#pragma once
// The local Zandrovex store: plays the store's HTTP service on 127.0.0.1 for the demo and the tests.
#include <QString>
#include <memory>

class DevStoreImpl;

class DevStore
{
public:
    DevStore();
    ~DevStore();
    DevStore(const DevStore &) = delete;
    DevStore &operator=(const DevStore &) = delete;

    // Starts serving on 127.0.0.1 in a thread of its own. port 0 picks a free port.
    // dataFile empty: the sample data beside the sources.
    bool start(quint16 port = 0, const QString &dataFile = {});
    void stop();
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    DevStoreImpl *impl() const { return d.get(); }

private:
    std::unique_ptr<DevStoreImpl> d;
};
