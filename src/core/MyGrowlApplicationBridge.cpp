/*
 * Connects the program to desktop notices: on construction it gives Notifier::shared() the posting
 * name, registers the names read back from the registration map, and routes each notice click to
 * the click handler. A click whose context begins "DownloadComplete" reveals the named file in the
 * Downloads folder; a bad name or a failed reveal shows a message.
 */
#include "core/MyGrowlApplicationBridge.h"

#include "platform/Dialogs.h"
#include "platform/Notifier.h"
#include "platform/SpecialFolders.h"
#include "platform/revealFile.h"

#include <QDir>
#include <QStringList>

namespace {

// Only a plain name of a file directly inside the Downloads folder may be revealed.
bool isPlainName(const QString &name)
{
    // Refuses empty names, "." and "..", any slash and any NUL character.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

void cantOpen()
{
    Dialogs::MsgBox(QStringLiteral("Cant Open the File"));
}

} // namespace

MyGrowlApplicationBridge::MyGrowlApplicationBridge(QObject *parent) : QObject(parent)
{
    Notifier *notifier = Notifier::shared();
    notifier->setApplicationName(Event_applicationNameForGrowl());
    const QVariantMap reg = Event_registrationDictionaryForGrowl();
    // A key missing from the map would register an empty name or list.
    notifier->registerNotifications(reg.value(QStringLiteral("ApplicationName")).toString(),
                                    reg.value(QStringLiteral("AllNotifications")).toStringList(),
                                    reg.value(QStringLiteral("DefaultNotifications")).toStringList());
    connect(notifier, &Notifier::clicked, this,
            [this](const QString &context) { Event_growlNotificationWasClicked(context); });
}

QString MyGrowlApplicationBridge::Event_applicationNameForGrowl() const
{
    return QStringLiteral("Zandrovex");
}

QVariantMap MyGrowlApplicationBridge::Event_registrationDictionaryForGrowl() const
{
    const QStringList names{QStringLiteral("Quillora Notification"), QStringLiteral("Quillora Notification Sticky")};
    QVariantMap reg;
    reg.insert(QStringLiteral("ApplicationName"), QStringLiteral("Quillora"));
    reg.insert(QStringLiteral("AllNotifications"), names);
    reg.insert(QStringLiteral("DefaultNotifications"), names);
    return reg;
}

void MyGrowlApplicationBridge::Event_growlNotificationWasClicked(const QVariant &clickContext)
{
    const QString context = clickContext.toString();
    // For "DownloadComplete:a.zip" the colon is at 16, so the prefix is "DownloadComplete" and the
    // name "a.zip". With no colon the name is empty, and the click shows the message.
    const int colon = context.indexOf(QLatin1Char(':'));
    const QString prefix = colon < 0 ? context : context.left(colon);
    if (prefix.compare(QLatin1String("DownloadComplete"), Qt::CaseInsensitive) != 0)
        return;
    const QString name = colon < 0 ? QString() : context.mid(colon + 1);
    if (!isPlainName(name)) {
        cantOpen();
        return;
    }
    // The reveal reports its outcome through the callback, and only a false result shows the
    // message.
    revealFile(QDir(SpecialFolders::downloads()).filePath(name), [](bool shown) {
        if (!shown)
            cantOpen();
    });
}
