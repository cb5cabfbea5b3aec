#pragma once
// Secrets in the desktop's Secret Service (org.freedesktop.secrets) through QtKeychain.
// Every call is asynchronous; the answers arrive on the event loop.
#include <QObject>
#include <QString>
#include <functional>

class SecretStore : public QObject
{
    Q_OBJECT
public:
    explicit SecretStore(const QString &service, QObject *parent = nullptr);
    ~SecretStore() override;

    QString service() const { return serviceName; }

    // Whether a Secret Service runs on the session bus. Without a session bus the answer comes at
    // once (done runs before probe returns), else from the loop; no answer within timeoutMs is
    // false. Asked once per store; later calls get the kept answer at once.
    void probe(std::function<void(bool reachable)> done, int timeoutMs = 300);
    // ok false: no entry, or the service failed; value empty then.
    void read(const QString &key, std::function<void(bool ok, const QString &value)> done);
    void write(const QString &key, const QString &value, std::function<void(bool ok)> done = {});

    // Drops a cached probe answer (tests).
    void resetProbe();

private:
    QString serviceName;
    enum class Probe { Unknown, Running, Reachable, Unreachable } probeState = Probe::Unknown;
    QList<std::function<void(bool)>> probeWaiters;
    void finishProbe(bool reachable);
};
