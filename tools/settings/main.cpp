// Writes a first settings file, for a data folder that has none yet: the program's own defaults,
// made by the program's own code, with the given values in place of some of them.
//   quillora-settings [--password TEXT] [KEY=VALUE]...
// The file goes where the program looks for it (the XDG data folder's Quillora/settings.dat).
// --password stores the digest the program signs in with. An existing file is never touched.
#include "core/AppPreferences.h"
#include "core/Helper.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "quillora-settings: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QList<QPair<QString, QString>> values;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--password") && i + 1 < argc) {
            values.append({QStringLiteral("password"), Helper::CreateMD5Password(QString::fromLocal8Bit(argv[++i]))});
            continue;
        }
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return fail(QStringLiteral("usage: quillora-settings [--password TEXT] [KEY=VALUE]..."));
        values.append({arg.left(eq), arg.mid(eq + 1)});
    }

    const QString target = AppPreferences::settingsFilePath();
    const QFileInfo existing(target);
    if (existing.exists() || existing.isSymLink())
        return fail(QStringLiteral("%1 is already there").arg(target));

    // Written in a folder of its own beside the data, and moved into place only when whole, so
    // that a run cut short never leaves a file that the program would take as the user's.
    const QString dataHome = QFileInfo(QFileInfo(target).absolutePath()).absolutePath();
    QDir().mkpath(dataHome);
    QTemporaryDir scratch(dataHome + QStringLiteral("/.quillora-settings-XXXXXX"));
    if (!scratch.isValid())
        return fail(QStringLiteral("cannot make a folder in %1: %2").arg(dataHome, scratch.errorString()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path()));
    // No display is needed, and no keyring is asked (no bus address, and a runtime folder without
    // a bus): the program moves a password it finds in the file into a keyring itself.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(scratch.path()));
    QApplication app(argc, argv);

    // Whatever the settings code would tell a user in a box is an error here.
    QStringList told;
    Dialogs::setTestResponder([&told](const Dialogs::Shown &shown) {
        told.append(shown.text);
        return int(Dialogs::ActionButton);
    });
    {
        AppPreferences prefs;
        prefs.loadPreferences();
        if (!told.isEmpty() || !prefs.db)
            return fail(QStringLiteral("the settings could not be made: %1").arg(told.join(QLatin1Char(' '))));
        for (const auto &[key, value] : values) {
            if (prefs.getPrefItem(key).isNull())
                return fail(QStringLiteral("no setting is named \"%1\"").arg(key));
            prefs.updatePrefItem(key, value);
        }
    }
    // Read back as the program reads it.
    {
        AppPreferences check;
        check.loadPreferences();
        for (const auto &[key, value] : values) {
            if (check.getPrefItem(key) != value)
                return fail(QStringLiteral("the setting \"%1\" could not be written").arg(key));
        }
    }

    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    AppPreferences::createSettingsFolder();
    // Never over a file that came meanwhile: the rename does not replace one.
    if (!QFile::rename(scratch.path() + QStringLiteral("/Quillora/settings.dat"), target))
        return fail(QStringLiteral("cannot put the settings at %1").arg(target));
    return 0;
}
