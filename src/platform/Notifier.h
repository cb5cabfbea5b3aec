#pragma once
// Desktop notices on the freedesktop notification service (org.freedesktop.Notifications).
// A notice carries a click context that stays here, keyed by the id the service gave the notice;
// a click (the notice's default action) hands back that context and nothing from the bus.
// Without a notification service notices are dropped without a word.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class Notifier : public QObject
{
    Q_OBJECT
public:
    // The one notifier of the process; created on first use.
    static Notifier *shared();

    explicit Notifier(QObject *parent = nullptr);
    ~Notifier() override;

    // The name notices are posted under (the service shows it as the sender).
    void setApplicationName(const QString &name) { appName = name; }
    QString applicationName() const { return appName; }
    // The notification names the program registers: all of them, and those posted by default.
    // A notice whose name is not among the default ones is not shown.
    void registerNotifications(const QString &application, const QStringList &all, const QStringList &defaults);
    QString registeredApplication() const { return regApplication; }
    QStringList allNotifications() const { return regAll; }
    QStringList defaultNotifications() const { return regDefaults; }

    // Posts a notice. Priority 0 is normal; a sticky notice does not expire.
    void notifyWithTitle(const QString &title, const QString &description, const QString &notificationName,
                         const QByteArray &iconData, int priority, bool isSticky, const QString &clickContext);
    // The usual post: name "Quillora Notification", no icon, priority 0, not sticky.
    void notify(const QString &title, const QString &description, const QString &clickContext);

    // Contexts of the notices still on screen, by the service's id (tests look at it).
    QHash<uint, QString> pendingContexts() const { return contexts; }

signals:
    // The user clicked a notice of ours; context is what it was posted with.
    void clicked(const QString &context);
    // A post was answered by the service (id) or failed (0); mainly for tests.
    void posted(uint id);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Post {
        QString title, description, name;
        int priority;
        bool sticky;
        QString context;
    };
    void send(const Post &post);

    QString appName = QStringLiteral("Quillora");
    QString regApplication;
    QStringList regAll;
    QStringList regDefaults;
    QHash<uint, QString> contexts;
    bool connected = false;
    // The service's capabilities are asked once; posts wait for the answer.
    enum class Caps { Unknown, Asking, Known } caps = Caps::Unknown;
    bool bodyMarkup = false;
    QList<Post> waiting;
};
