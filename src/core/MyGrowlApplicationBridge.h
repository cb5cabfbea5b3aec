#pragma once
// The program's side of the desktop notices: the name it posts under, the notification names it
// registers, and what a click on a notice does (a finished download is shown in the file manager).
// The notices themselves are posted through Notifier::shared().
#include <QObject>
#include <QVariant>
#include <QVariantMap>

class MyGrowlApplicationBridge : public QObject
{
    Q_OBJECT
public:
    explicit MyGrowlApplicationBridge(QObject *parent = nullptr);

    // "Zandrovex": the name the notices are posted under.
    QString Event_applicationNameForGrowl() const;
    // ApplicationName "Quillora"; AllNotifications and DefaultNotifications both
    // ["Quillora Notification", "Quillora Notification Sticky"].
    QVariantMap Event_registrationDictionaryForGrowl() const;

public slots:
    // "DownloadComplete:<file name>" (prefix in any letter case) reveals that file of the Downloads
    // folder, or says "Cant Open the File"; any other context does nothing.
    void Event_growlNotificationWasClicked(const QVariant &clickContext);
};
