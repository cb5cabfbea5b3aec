/*
 * Candidate folders are tried in order, and the first that exists as a directory is returned
 * absolute and cleaned. When none exists, the last candidate is still returned cleaned, or an
 * empty string when there are no candidates.
 */
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef QUILLORA_INSTALLED_RESOURCES
#define QUILLORA_INSTALLED_RESOURCES "../share/quillora/resources"
#endif

namespace Bundle {

QString resourcesFolder()
{
    QStringList candidates;
    // applicationDirPath needs an application object, so both candidates built from the
    // executable's folder are skipped before one exists.
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
    const QString env = qEnvironmentVariable("QUILLORA_RESOURCES");
    if (!env.isEmpty())
        candidates << env;
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/" QUILLORA_INSTALLED_RESOURCES);
#ifdef QUILLORA_SOURCE_RESOURCES
    candidates << QStringLiteral(QUILLORA_SOURCE_RESOURCES);
#endif
    for (const QString &c : std::as_const(candidates))
        if (QFileInfo(c).isDir())
            return QDir::cleanPath(QFileInfo(c).absoluteFilePath());
    return candidates.isEmpty() ? QString() : QDir::cleanPath(candidates.last());
}

QString resourcePath(const QString &name)
{
    return resourcesFolder() + QLatin1Char('/') + name;
}

} // namespace Bundle
