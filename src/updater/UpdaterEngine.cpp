#include "updater/UpdaterEngine.h"

#include "core/App.h"
#include "platform/AppDefaults.h"
#include "platform/CurlTransfer.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"
#include "platform/NetworkInfo.h"
#include "platform/RuntimeException.h"
#include "platform/Xml.h"
#include "updater/UpdateHTTPSocket.h"
#include "updater/UpdateWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace UpdaterEngine {

QString URL;
QString domainName;
QString appname;
QPointer<UpdateHTTPSocket> updatesocket;

namespace {

bool started = false;
int checksStarted = 0;
int lookupsPending = 0;
const int kLookupLimitMs = 5000;

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString runningVersion()
{
    return App::ShortVersion();
}

QString programName()
{
    return appname.isEmpty() ? QStringLiteral("Quillora") : appname;
}

// The digit runs of a version text, leading zeros dropped ("0" stays).
QStringList numbers(const QString &version)
{
    QStringList out;
    QString run;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        int i = 0;
        while (i < run.size() - 1 && run.at(i) == QLatin1Char('0'))
            ++i;
        out << run.mid(i);
        run.clear();
    };
    for (const QChar c : version) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            run += c;
        else
            flush();
    }
    flush();
    return out;
}

// Compares two digit strings without leading zeros as numbers.
int compareNumbers(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// The decimal value of a length attribute; 0 when it is missing, not a number or out of range.
qint64 lengthValue(const QString &text)
{
    bool ok = false;
    const qint64 whole = text.trimmed().toLongLong(&ok);
    if (ok)
        return whole < 0 ? 0 : whole;
    const double d = text.trimmed().toDouble(&ok);
    if (ok && d >= 0 && d < 9.0e18 && d == qint64(d))
        return qint64(d);
    return 0;
}

void removeEarlierInstallers()
{
    const QString folder = installerFolder();
    if (folder.isEmpty())
        return;
    QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        QFile::remove(entry.absoluteFilePath()); // a link goes, not what it points at
}

} // namespace

QString localized(const char *context, const char *name, const char *english)
{
    const QString translated = QCoreApplication::translate(context, name);
    return translated == QLatin1String(name) ? QString::fromUtf8(english) : translated;
}

QString kFailedToFindUpdate()
{
    return localized("UpdaterEngine", "kFailedToFindUpdate",
                     "An error occurred in retrieving update information. Please try again later.");
}

QString kLanguage()
{
    return localized("UpdaterEngine", "kLanguage", "?");
}

void Init(const QString &url, const QString &programName)
{
    if (started)
        return;
    started = true;
    URL = url;
    domainName = findDomainName(url);
    appname = programName.isEmpty() ? nameFromExecutable(QFileInfo(App::ExecutableFile()).fileName()) : programName;
    removeEarlierInstallers();
    // No optional update framework exists here: the engine's own check is always the one.
    if (SecondLaunchFlag() && automaticallyCheckForUpdates())
        SearchUpdate(false);
    setSecondLaunchFlag(true);
}

QString nameFromExecutable(const QString &fileName)
{
    QString name = fileName;
    for (const char *ending : {".exe", ".app", ".debug"}) {
        const int at = name.indexOf(QLatin1String(ending));
        if (at >= 0)
            name.remove(at, int(qstrlen(ending)));
    }
    return name;
}

void forgetStart()
{
    started = false;
}

void CheckForUpdates()
{
    SearchUpdate(true);
}

int checkCount()
{
    return checksStarted;
}

bool isChecking()
{
    return lookupsPending > 0 || (updatesocket && !updatesocket->hasEnded());
}

void SearchUpdate(bool userAsked)
{
    ++checksStarted;
    ++lookupsPending;
    HasInternetConnection(QCoreApplication::instance(), [userAsked](bool resolved) {
        --lookupsPending;
        if (!resolved) {
            if (userAsked)
                ReportUnreachable();
            return;
        }
        if (updatesocket)
            updatesocket->deleteLater();
        auto *socket = new UpdateHTTPSocket(userAsked, QCoreApplication::instance());
        updatesocket = socket;
        SetSocketProxy(socket);
        socket->start(URL);
    });
}

void DisplayError(const QString &message)
{
    Dialogs::MsgBox(kFailedToFindUpdate() + QStringLiteral("\n\n") + message);
}

void ReportUnreachable()
{
    DisplayError(QStringLiteral("The update information could not be reached. You have %1 %2.")
                     .arg(programName(), runningVersion()));
}

void ReportNothingNewer()
{
    Dialogs::MsgBox(QStringLiteral("No newer version was found. You have %1 %2, the newest version.")
                        .arg(programName(), runningVersion()));
}

QString LoadPrefValue(const QString &key)
{
    return AppDefaults::stringValue(key);
}

void SavePrefValue(const QString &key, const QString &value)
{
    AppDefaults::setStringValue(key, value);
}

QString LastUpdateVersion()
{
    return LoadPrefValue(QStringLiteral("LastUpdateVersion"));
}

void setLastUpdateVersion(const QString &version)
{
    SavePrefValue(QStringLiteral("LastUpdateVersion"), version);
}

bool SecondLaunchFlag()
{
    return sameText(LoadPrefValue(QStringLiteral("SecondLaunchFlag")), QStringLiteral("true"));
}

void setSecondLaunchFlag(bool on)
{
    SavePrefValue(QStringLiteral("SecondLaunchFlag"), on ? QStringLiteral("true") : QStringLiteral("false"));
}

bool automaticallyCheckForUpdates()
{
    // Only the text "false" turns the check off; a stored boolean false reads as no text.
    return !sameText(LoadPrefValue(QStringLiteral("automaticallyChecksForUpdates")), QStringLiteral("false"));
}

QString findDomainName(const QString &address)
{
    if (!address.contains(QLatin1String("//")))
        return {};
    return QUrl(address).host();
}

void HasInternetConnection(QObject *context, std::function<void(bool)> done)
{
    NetworkInfo::lookupHost(domainName, kLookupLimitMs, context, std::move(done));
}

void SetSocketProxy(HttpSocket *socket)
{
    if (socket)
        socket->setProxy(NetworkInfo::systemProxy());
}

void SetSocketProxy(CurlTransfer *transfer)
{
    if (transfer)
        transfer->setProxy(NetworkInfo::systemProxy());
}

bool GotXML(const QByteArray &body, bool userAsked, bool feedSecure)
{
    try {
        const QDomDocument doc = Xml::parse(body);
        for (QDomNode rss = doc.firstChild(); !rss.isNull(); rss = rss.nextSibling()) {
            if (!rss.isElement() || !sameText(rss.nodeName().section(QLatin1Char(':'), -1), QStringLiteral("rss")))
                continue;
            for (QDomNode channel = rss.firstChild(); !channel.isNull(); channel = channel.nextSibling()) {
                if (!channel.isElement()
                    || !sameText(channel.nodeName().section(QLatin1Char(':'), -1), QStringLiteral("channel")))
                    continue;
                for (QDomNode item = channel.firstChild(); !item.isNull(); item = item.nextSibling()) {
                    if (item.isElement() && sameText(item.nodeName().section(QLatin1Char(':'), -1), QStringLiteral("item"))
                        && walkItem(item.toElement(), userAsked, feedSecure))
                        return true;
                }
            }
        }
    } catch (const RuntimeException &) {
        // An unreadable feed offers nothing.
    }
    return false;
}

bool walkItem(const QDomElement &item, bool userAsked, bool feedSecure)
{
    const QDomElement enclosure = FindChild(item, QStringLiteral("enclosure"));
    const QDomElement title = FindChild(item, QStringLiteral("title"));
    const QDomElement pubDate = FindChild(item, QStringLiteral("pubDate"));
    const QString notes = FindDescriptionURL(item);
    if (enclosure.isNull() || title.isNull() || pubDate.isNull())
        return false;
    const QString version = enclosure.attribute(QStringLiteral("sparkle:version"));
    const QString installer = enclosure.attribute(QStringLiteral("urlWin32"));
    const qint64 length = lengthValue(enclosure.attribute(QStringLiteral("lengthWin32")));
    const QString checksum = enclosure.attribute(QStringLiteral("MD5Win32"));
    const QString signature = enclosure.attribute(QStringLiteral("sparkle:edSignature"));

    if (sameText(version, runningVersion()))
        return false;
    if (!VersionIsNewer(runningVersion(), version))
        return false;
    if (!userAsked && !VersionIsNewer(LastUpdateVersion(), version))
        return false;
    setLastUpdateVersion(version);
    UpdateWindow *window = UpdateWindow::shared();
    window->setVerification(signature, feedSecure);
    window->Init(version, notes, installer, length, checksum, appname);
    return true;
}

QDomElement FindChild(const QDomNode &node, const QString &name)
{
    for (QDomNode c = node.firstChild(); !c.isNull(); c = c.nextSibling()) {
        if (c.isElement() && sameText(c.nodeName().section(QLatin1Char(':'), -1), name))
            return c.toElement();
    }
    return {};
}

QString GetTextChild(const QDomNode &node)
{
    return Xml::firstTextChild(node);
}

QString FindDescriptionURL(const QDomElement &item)
{
    QString remembered;
    bool haveRemembered = false;
    for (QDomNode c = item.firstChild(); !c.isNull(); c = c.nextSibling()) {
        if (!c.isElement() || !sameText(c.nodeName().section(QLatin1Char(':'), -1), QStringLiteral("releaseNotesLink")))
            continue;
        const QString lang = c.toElement().attribute(QStringLiteral("xml:lang"));
        const QString text = GetTextChild(c);
        if (lang.isEmpty() || sameText(lang, kLanguage()))
            return text;
        if (!haveRemembered) {
            remembered = text;
            haveRemembered = true;
        }
    }
    return remembered;
}

bool VersionIsNewer(const QString &oldVersion, const QString &newVersion)
{
    const QStringList older = numbers(oldVersion);
    const QStringList newer = numbers(newVersion);
    const qsizetype n = qMax(older.size(), newer.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString a = i < older.size() ? older.at(i) : QStringLiteral("0");
        const QString b = i < newer.size() ? newer.at(i) : QStringLiteral("0");
        const int c = compareNumbers(a, b);
        if (c != 0)
            return c < 0;
    }
    return newer.size() > older.size();
}

QByteArray publicKey()
{
    QByteArray text = qgetenv("QUILLORA_UPDATE_PUBLIC_KEY").trimmed();
    if (text.isEmpty())
        text = QByteArray(QUILLORA_DEFAULT_UPDATE_PUBLIC_KEY).trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 32 ? decoded.decoded : QByteArray();
}

QString installerFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    const QString folder = cache + QStringLiteral("/Quillora/updates");
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    // Only a real folder of ours, never one reached through a link.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return {};
    return folder;
}

} // namespace UpdaterEngine
