/*
 * Answers whether a Secret Service runs on the session bus, and reads and writes secrets through
 * QtKeychain jobs parented to the store. A probe moves its state from Unknown to Running, then to
 * Reachable or Unreachable. Callers that ask while it runs wait in probeWaiters, and finishProbe
 * answers them all once, from whichever comes first: the bus reply or the timer. Reads and writes
 * do not depend on the probe. Each starts its own job, which runs the caller's callback from its
 * finished signal and is set to delete itself.
 */
#include "platform/SecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QTimer>

#include <qt6keychain/keychain.h>

SecretStore::SecretStore(const QString &service, QObject *parent)
    : QObject(parent)
    , serviceName(service)
{
}

SecretStore::~SecretStore() = default;

void SecretStore::resetProbe()
{
    // A running probe keeps its state, so its waiters are still answered when it ends; only a
    // settled answer is dropped.
    if (probeState != Probe::Running)
        probeState = Probe::Unknown;
}

void SecretStore::finishProbe(bool reachable)
{
    // Only the first of the reply and the timer counts; the other finds the state settled and
    // returns.
    if (probeState != Probe::Running)
        return;
    probeState = reachable ? Probe::Reachable : Probe::Unreachable;
    // The list is emptied before any callback runs, so a waiter that calls probe again is answered
    // from the settled state instead of joining a list being walked.
    const auto waiters = std::exchange(probeWaiters, {});
    for (const auto &waiter : waiters)
        waiter(reachable);
}

void SecretStore::probe(std::function<void(bool)> done, int timeoutMs)
{
    // A settled answer comes back synchronously, before probe returns.
    if (probeState == Probe::Reachable || probeState == Probe::Unreachable) {
        done(probeState == Probe::Reachable);
        return;
    }
    probeWaiters.append(std::move(done));
    // A probe is already under way: done is answered with the others when it ends.
    if (probeState == Probe::Running)
        return;
    probeState = Probe::Running;

    // Without an address, and without the standard per-user socket, libdbus would try to launch a
    // bus of its own; that is no keyring anyway. Answered at once.
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool busKnown = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        || (!runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus")));
    if (!busKnown || !QDBusConnection::sessionBus().isConnected()) {
        finishProbe(false);
        return;
    }
    // Only a service that already runs counts: starting one on demand may need a password
    // prompt and would hold up whoever waits for the answer.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << QStringLiteral("org.freedesktop.secrets");
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<bool> reply = *w;
        w->deleteLater();
        finishProbe(!reply.isError() && reply.value());
    });
    // Races the reply: with timeoutMs 300 and no reply by then, every waiter gets false, and a
    // reply arriving later is ignored by finishProbe.
    QTimer::singleShot(timeoutMs, this, [this] { finishProbe(false); });
}

void SecretStore::read(const QString &key, std::function<void(bool, const QString &)> done)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceName, this);
    job->setAutoDelete(true);
    // No fallback to storing the secret outside the keyring: without the service the job fails.
    job->setInsecureFallback(false);
    job->setKey(key);
    // done is captured by value, so the callback outlives the caller's copy; a null done is
    // skipped.
    connect(job, &QKeychain::Job::finished, this, [done](QKeychain::Job *j) {
        auto *readJob = static_cast<QKeychain::ReadPasswordJob *>(j);
        const bool ok = readJob->error() == QKeychain::NoError;
        if (done)
            done(ok, ok ? readJob->textData() : QString());
    });
    job->start();
}

void SecretStore::write(const QString &key, const QString &value, std::function<void(bool)> done)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName, this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    connect(job, &QKeychain::Job::finished, this, [done](QKeychain::Job *j) {
        if (done)
            done(j->error() == QKeychain::NoError);
    });
    job->start();
}
