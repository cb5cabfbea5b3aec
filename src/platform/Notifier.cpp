/*
 * Posts desktop notices over the session D-Bus to the freedesktop notification service and reports
 * clicks back as the context each notice was posted with. The first post asks the service for its
 * capabilities, and posts queue in waiting until the answer comes; then they go out through send,
 * and later posts go straight to send. Each Notify reply's id keys the click context in contexts,
 * which ActionInvoked reads and NotificationClosed clears. A failed query or post emits posted(0)
 * and resets caps, so the next post asks again.
 */
#include "platform/Notifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A QPointer, so if the notifier is deleted, shared() makes a new one rather than handing back a
// dangling pointer.
QPointer<Notifier> theNotifier;

} // namespace

Notifier *Notifier::shared()
{
    if (!theNotifier)
        theNotifier = new Notifier(QCoreApplication::instance());
    return theNotifier;
}

Notifier::Notifier(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Matching on the service name means only its owner's signals arrive here.
        connected = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                SLOT(onActionInvoked(uint,QString)));
        // Closing a notice drops its stored context; nothing else removes entries from contexts.
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint,uint)));
    }
}

Notifier::~Notifier() = default;

void Notifier::registerNotifications(const QString &application, const QStringList &all, const QStringList &defaults)
{
    regApplication = application;
    regAll = all;
    regDefaults = defaults;
}

void Notifier::notify(const QString &title, const QString &description, const QString &clickContext)
{
    notifyWithTitle(title, description, QStringLiteral("Quillora Notification"), QByteArray(), 0, false, clickContext);
}

void Notifier::notifyWithTitle(const QString &title, const QString &description, const QString &notificationName,
                               const QByteArray & /*iconData*/, int priority, bool isSticky,
                               const QString &clickContext)
{
    // An empty defaults list lets every name through; otherwise an unlisted name is dropped with
    // no posted signal at all.
    if (!regDefaults.isEmpty() && !regDefaults.contains(notificationName))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus the post is answered at once with posted(0).
    if (!bus.isConnected()) {
        emit posted(0);
        return;
    }
    const Post post{title, description, notificationName, priority, isSticky, clickContext};
    if (caps == Caps::Known) {
        send(post);
        return;
    }
    waiting << post;
    // A capability query is already out: this post waits for its answer rather than sending a
    // second query.
    if (caps == Caps::Asking)
        return;
    caps = Caps::Asking;
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QStringList> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            // No service: what waits is dropped, and the next post asks again.
            caps = Caps::Unknown;
            // One posted(0) for each dropped post, as if each had failed on its own.
            const int dropped = int(waiting.size());
            waiting.clear();
            for (int i = 0; i < dropped; ++i)
                emit posted(0);
            return;
        }
        caps = Caps::Known;
        bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        // The queued posts go out in the order they were posted.
        const QList<Post> posts = std::exchange(waiting, {});
        for (const Post &p : posts)
            send(p);
    });
}

void Notifier::send(const Post &post)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QStringList actions;
    // Only a notice with a click context offers the default action, so only such a notice can
    // report a click.
    if (!post.context.isEmpty())
        actions << QStringLiteral("default") << QStringLiteral("Show");
    QVariantMap hints;
    // Growl's priorities run from -2 to 2; the service knows low, normal and critical.
    const uchar urgency = post.priority < 0 ? 0 : post.priority > 1 ? 2 : 1;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgency));
    // Texts are plain: where the service reads markup, it is escaped.
    const QString body = bodyMarkup ? post.description.toHtmlEscaped() : post.description;
    // Notify's arguments in order: app name, replaces-id 0 for a new notice, no icon name,
    // summary, body, actions, hints, and an expire timeout of 0 (never) for sticky or -1 (the
    // service's default).
    call << appName << uint(0) << QString() << post.title << body << actions << hints << int(post.sticky ? 0 : -1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const QString clickContext = post.context;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, clickContext](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            // The service went away: ask again next time.
            caps = Caps::Unknown;
            emit posted(0);
            return;
        }
        const uint id = reply.value();
        if (!clickContext.isEmpty())
            contexts.insert(id, clickContext);
        emit posted(id);
    });
}

// An id not in contexts, such as another program's notice or one already closed, is ignored.
void Notifier::onActionInvoked(uint id, const QString &actionKey)
{
    // Only notices we posted count, and only their default action.
    if (actionKey != QLatin1String("default") || !contexts.contains(id))
        return;
    emit clicked(contexts.value(id));
}

void Notifier::onNotificationClosed(uint id, uint /*reason*/)
{
    contexts.remove(id);
}

// Its meta-object in this object rather than the shared one, so the downloads link alone.
#include "moc_Notifier.cpp"
