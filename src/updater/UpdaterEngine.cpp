/*
 * Checks an update feed for a version newer than the running one and hands the chosen offer to the
 * shared update window. Init runs once per start: it records the feed address, its host and the
 * program name, deletes partial downloads, and starts an automatic check only from the second
 * launch on. SearchUpdate first learns whether the feed's host can be reached, or whether a proxy
 * decides that, and only then starts an UpdateHTTPSocket on the feed. A feed body goes through
 * readFeed, which turns the RSS into items, then offerFrom, which picks one item and fills the
 * window. Preferences keep the last offered version and the launch flag between runs.
 */
#include "updater/UpdaterEngine.h"

#include "core/App.h"
#include "platform/AppDefaults.h"
#include "platform/CurlTransfer.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"
#include "platform/NetworkInfo.h"
#include "platform/ProxyDecision.h"
#include "updater/UpdateHTTPSocket.h"
#include "updater/UpdateWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

namespace UpdaterEngine {

// The feed address as Init received it; domainName is its host, or empty when the address has no
// "//".
QString URL;
QString domainName;
QString appname;
// A QPointer, so it reads as null once the socket has been deleted and isChecking stops seeing it.
QPointer<UpdateHTTPSocket> updatesocket;

namespace {

// started blocks a second Init until forgetStart; checksStarted counts every SearchUpdate call;
// lookupsPending counts reachability answers still to come.
bool started = false;
int checksStarted = 0;
int lookupsPending = 0;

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
        // Stops before the run's last character, so "007" gives "7" and "000" gives "0". For
        // "v1.02-rc3" the result is ["1", "2", "3"].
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
    // Without leading zeros the longer string is the bigger number: "10" against "9" gives 1.
    // Equal lengths compare character by character, which orders digits as numbers.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// The decimal value of a length attribute; 0 when it is missing, not a number or out of range.
qint64 lengthValue(const QString &text)
{
    bool ok = false;
    const qint64 whole = text.trimmed().toLongLong(&ok);
    // Negative whole numbers become 0.
    if (ok)
        return whole < 0 ? 0 : whole;
    // A decimal text is kept only when it is integral and below 9e18, which keeps the cast inside
    // qint64: "1.5e3" gives 1500, "12.5" gives 0.
    const double d = text.trimmed().toDouble(&ok);
    if (ok && d >= 0 && d < 9.0e18 && d == qint64(d))
        return qint64(d);
    return 0;
}

// Downloads cut short by an earlier run. A complete installer stays: the user may not have run it.
void removePartialInstallers()
{
    const QString folder = installerFolder();
    if (folder.isEmpty())
        return;
    QDir dir(folder);
    // Hidden is needed because the pattern starts with a dot.
    const auto entries = dir.entryInfoList({partialPattern()}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QFileInfo &entry : entries)
        QFile::remove(entry.absoluteFilePath()); // a link goes, not what it points at
}

QString localName(QStringView qualified)
{
    // "sparkle:version" gives "version"; a name without a colon comes back whole.
    const qsizetype colon = qualified.lastIndexOf(QLatin1Char(':'));
    return (colon >= 0 ? qualified.mid(colon + 1) : qualified).toString();
}

} // namespace

QString localized(const char *context, const char *name, const char *english)
{
    const QString translated = QCoreApplication::translate(context, name);
    // translate returns the name itself when no translation exists, and only then is the English
    // text used.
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
    // Without a given name, one is taken from the executable's file name.
    appname = programName.isEmpty() ? nameFromExecutable(QFileInfo(App::ExecutableFile()).fileName()) : programName;
    removePartialInstallers();
    // No optional update framework exists here: the engine's own check is always the one.
    if (SecondLaunchFlag() && automaticallyCheckForUpdates())
        SearchUpdate(false);
    setSecondLaunchFlag(true);
}

QString nameFromExecutable(const QString &fileName)
{
    QString name = fileName;
    // Each ending is removed where it first occurs in the name, not only at its end:
    // "Quillora.exe" gives "Quillora".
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
    // A check still runs while a reachability answer is pending or while the current feed socket
    // has not ended.
    return lookupsPending > 0 || (updatesocket && !updatesocket->hasEnded());
}

void SearchUpdate(bool userAsked)
{
    // Counted before the lookup, so a check whose host turns out unreachable still counts.
    ++checksStarted;
    ++lookupsPending;
    HasInternetConnection(QCoreApplication::instance(), [userAsked](bool resolved) {
        --lookupsPending;
        // An automatic check ends silently when unreachable; only a check the user asked for
        // reports it.
        if (!resolved) {
            if (userAsked)
                ReportUnreachable();
            return;
        }
        // The previous socket is only scheduled for deletion, and the pointer is then replaced by
        // the new one.
        if (updatesocket)
            updatesocket->deleteLater();
        auto *socket = new UpdateHTTPSocket(userAsked, QCoreApplication::instance());
        updatesocket = socket;
        socket->setTimeout(feedTimeLimitSeconds);
        socket->setMaxBodyBytes(feedMaxBytes);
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

void ReportUnreadable()
{
    DisplayError(QStringLiteral("The update information could not be read. You have %1 %2.")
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
    // Any case of "true" counts; any other text, or no text, counts as a first launch.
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
    // Behind a proxy the feed's host may resolve nowhere but at the proxy. Where the desktop's
    // settings decide and have not answered yet, that is waited for off the loop.
    const QString feed = URL;
    // Through a proxy the host is not looked up: done gets true on the next loop turn, so it is
    // called later either way, as with a lookup.
    auto check = [feed, context, done = std::move(done)]() mutable {
        if (!domainName.isEmpty() && ProxyDecision::throughProxy(feed)) {
            QTimer::singleShot(0, context, [done = std::move(done)] { done(true); });
            return;
        }
        NetworkInfo::lookupHost(domainName, lookupLimitMs, context, std::move(done));
    };
    // With no host, or once the proxy decision is known, the check runs now; otherwise it waits
    // for the decision.
    if (domainName.isEmpty() || ProxyDecision::decided({}, feed))
        check();
    else
        ProxyDecision::whenDecided(feed, context, std::move(check));
}

void SetSocketProxy(HttpSocket *socket)
{
    if (socket)
        socket->setProxy(ProxyDecision::systemProxy());
}

void SetSocketProxy(CurlTransfer *transfer)
{
    if (transfer)
        transfer->setProxy(ProxyDecision::systemProxy());
}

Feed readFeed(const QByteArray &body)
{
    Feed feed;
    // An oversized body gives a feed whose readable flag stays false.
    if (body.size() > feedMaxBytes)
        return feed;
    // What each open element is to the walk.
    enum Role { Other, Rss, Channel, Item, NotesLink };
    // One role per open element; the walk only looks at the last one.
    QList<Role> open;
    bool inLinkText = false; // the link's first text is being read
    QXmlStreamReader r(body);
    r.setNamespaceProcessing(false); // names are compared without their prefix, attributes with it
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType token = r.readNext();
        // Text counts only inside releaseNotesLink. The first CDATA or non-whitespace text sets
        // the link; later plain text is appended only while nothing else came between. CDATA
        // first, or any other token in between, ends the link's text.
        if (token == QXmlStreamReader::Characters) {
            if (open.isEmpty() || open.last() != NotesLink)
                continue;
            // An item exists here, because NotesLink is only given to a child of Item.
            auto &link = feed.items.last().notesLinks.last();
            if (inLinkText && !r.isCDATA())
                link.second += r.text();
            else if (link.second.isNull() && (r.isCDATA() || !r.isWhitespace())) {
                link.second = r.text().toString();
                inLinkText = !r.isCDATA();
            }
            continue;
        }
        inLinkText = false;
        if (token == QXmlStreamReader::StartElement) {
            // Nesting too deep gives an unreadable feed.
            if (open.size() >= feedMaxDepth)
                return {};
            const QString name = localName(r.qualifiedName());
            const Role parent = open.isEmpty() ? Other : open.last();
            auto is = [&](const char *wanted) { return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0; };
            Role role = Other;
            // Only rss at the root, channel directly in rss, and item directly in channel get
            // roles, so look-alike elements nested deeper are ignored.
            if (open.isEmpty() && is("rss")) {
                role = Rss;
            } else if (parent == Rss && is("channel")) {
                role = Channel;
            } else if (parent == Channel && is("item")) {
                role = Item;
                feed.items.append(FeedItem());
            } else if (parent == Item) {
                FeedItem &item = feed.items.last();
                const QXmlStreamAttributes attributes = r.attributes();
                // Only an item's first enclosure is read; later ones only count as open elements.
                if (is("enclosure") && !item.hasEnclosure) {
                    item.hasEnclosure = true;
                    // With namespace processing off, attributes are looked up by their prefixed
                    // names as written.
                    item.version = attributes.value(QLatin1String("sparkle:version")).toString();
                    item.installer = attributes.value(QLatin1String("urlWin32")).toString();
                    item.length = attributes.value(QLatin1String("lengthWin32")).toString();
                    item.checksum = attributes.value(QLatin1String("MD5Win32")).toString();
                    item.signature = attributes.value(QLatin1String("sparkle:edSignature")).toString();
                } else if (is("title")) {
                    item.hasTitle = true;
                } else if (is("pubDate")) {
                    item.hasPubDate = true;
                } else if (is("releaseNotesLink")) {
                    role = NotesLink;
                    item.notesLinks.append({attributes.value(QLatin1String("xml:lang")).toString(), QString()});
                }
            }
            open.append(role);
        } else if (token == QXmlStreamReader::EndElement) {
            open.removeLast();
        }
    }
    // A parse error discards everything read so far.
    if (r.hasError())
        return {};
    feed.readable = true;
    return feed;
}

FeedOutcome offerFrom(const Feed &feed, bool userAsked, bool feedSecure)
{
    if (!feed.readable)
        return FeedOutcome::Unreadable;
    const QString running = runningVersion();
    const QString lastOffered = LastUpdateVersion();
    bool anyItem = false;
    const FeedItem *chosen = nullptr;
    for (const FeedItem &item : feed.items) {
        // Items without an enclosure, a title and a pubDate are skipped; a feed with none of them
        // counts as unreadable.
        if (!item.hasEnclosure || !item.hasTitle || !item.hasPubDate)
            continue;
        anyItem = true;
        if (sameText(item.version, running) || !VersionIsNewer(running, item.version))
            continue;
        // A user's check picks the newest newer item; an automatic one takes the first item, in
        // feed order, newer than the last offer. Running 1.0 with last offer 1.2 and items 1.2 and
        // 1.3: both pick 1.3; with only 1.2, the automatic check finds nothing and the user's
        // check offers 1.2.
        if (userAsked) {
            if (!chosen || VersionIsNewer(chosen->version, item.version))
                chosen = &item;
        } else if (VersionIsNewer(lastOffered, item.version)) {
            chosen = &item;
            break;
        }
    }
    if (!anyItem)
        return FeedOutcome::Unreadable;
    if (!chosen)
        return FeedOutcome::NothingNewer;
    // The remembered version only ever goes up.
    if (VersionIsNewer(lastOffered, chosen->version))
        setLastUpdateVersion(chosen->version);
    UpdateWindow *window = UpdateWindow::shared();
    // Verification is set before Init, which then shows the offer.
    window->setVerification(chosen->signature, feedSecure);
    window->Init(chosen->version, FindDescriptionURL(chosen->notesLinks), chosen->installer,
                 lengthValue(chosen->length), chosen->checksum, appname);
    return FeedOutcome::Offered;
}

bool GotXML(const QByteArray &body, bool userAsked, bool feedSecure)
{
    return offerFrom(readFeed(body), userAsked, feedSecure) == FeedOutcome::Offered;
}

QString FindDescriptionURL(const QList<QPair<QString, QString>> &notesLinks)
{
    for (const auto &link : notesLinks) {
        // The first link with no language or with kLanguage wins, else the first link; no links
        // give a null string.
        if (link.first.isEmpty() || sameText(link.first, kLanguage()))
            return link.second;
    }
    return notesLinks.isEmpty() ? QString() : notesLinks.first().second;
}

bool VersionIsNewer(const QString &oldVersion, const QString &newVersion)
{
    // Missing parts count as 0, yet with all parts equal the version with more parts is newer:
    // "1.2.0" is newer than "1.2". "1.10" is newer than "1.9". An empty old version has no parts,
    // so any version with a nonzero part is newer than it.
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
    // The environment variable overrides the built-in key; either must decode as strict base64 to
    // exactly 32 bytes, or the result is empty.
    QByteArray text = qgetenv("QUILLORA_UPDATE_PUBLIC_KEY").trimmed();
    if (text.isEmpty())
        text = QByteArray(QUILLORA_DEFAULT_UPDATE_PUBLIC_KEY).trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 32 ? decoded.decoded : QByteArray();
}

QString partialPattern()
{
    return QStringLiteral(".download-*.part");
}

QString installerFolder()
{
    // With no cache location there is no folder.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    const QString folder = cache + QStringLiteral("/Quillora/updates");
    // The outcome of mkpath is not looked at here; the lstat test below decides.
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    // Only a real folder of ours, never one reached through a link.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    // Permissions other than owner-only are narrowed to 0700; if that fails, no folder is
    // returned.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return {};
    return folder;
}

} // namespace UpdaterEngine
