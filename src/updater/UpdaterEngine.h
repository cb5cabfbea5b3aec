#pragma once
// The self-updater's module: when to look for a newer version, the feed walk, the version rule,
// the per-application preferences behind it, the feed host lookup and the proxy.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>

class CurlTransfer;
class HttpSocket;
class QObject;
class UpdateHTTPSocket;

namespace UpdaterEngine {

// Module values.
extern QString URL;        // the feed's address
extern QString domainName; // its host
extern QString appname;    // the program name shown in the update window
extern QPointer<UpdateHTTPSocket> updatesocket; // the latest feed request

// A localisable text: the translation under "<context>.<name>" when one is loaded, else english.
QString localized(const char *context, const char *name, const char *english);
QString kFailedToFindUpdate();
QString kLanguage();

// The start-up hook: the feed's address and the program name ("" derives it from the executable).
// Acts once per process.
void Init(const QString &url, const QString &programName);
// The program name taken from the executable's file name: the first ".exe", then ".app", then
// ".debug" removed, once each.
QString nameFromExecutable(const QString &fileName);
// Lets Init act again: tests that play several starts in one process.
void forgetStart();
// The Help menu's "Check for Updates": a check at once, whatever the automatic setting, that also
// offers a skipped version and says when nothing newer was found or the feed could not be read.
void CheckForUpdates();
// One check of the feed. userAsked: the menu's check (see CheckForUpdates).
void SearchUpdate(bool userAsked = false);
// How many checks were started in this process.
int checkCount();
// A check is still looking up the feed host or waiting for the feed.
bool isChecking();
// A message box: kFailedToFindUpdate, an empty line, then message.
void DisplayError(const QString &message);
// The menu's check ended without an offer: the feed could not be read, or nothing was newer.
void ReportUnreachable();
void ReportNothingNewer();

QString LastUpdateVersion();
void setLastUpdateVersion(const QString &version);
bool SecondLaunchFlag();
void setSecondLaunchFlag(bool on);
bool automaticallyCheckForUpdates();
QString LoadPrefValue(const QString &key);
void SavePrefValue(const QString &key, const QString &value);

// The host of an address, without scheme, credentials, port or path; "" without "//".
QString findDomainName(const QString &address);
// Resolves domainName off the event loop; done(true) when it resolved within lookupLimitMs of
// the lookup's own time.
void HasInternetConnection(QObject *context, std::function<void(bool)> done);
inline int lookupLimitMs = 5000;
// The system's HTTP proxy for a socket's or a transfer's later requests.
void SetSocketProxy(HttpSocket *socket);
void SetSocketProxy(CurlTransfer *transfer);

// Limits of the feed request: the whole request's time, the reply's size (a few MiB above any real
// feed) and the nesting of its elements.
inline int feedTimeLimitSeconds = 60;
inline qint64 feedMaxBytes = 8 * 1024 * 1024;
constexpr int feedMaxDepth = 32;

// What the feed says of one item.
struct FeedItem
{
    bool hasEnclosure = false;
    bool hasTitle = false;
    bool hasPubDate = false;
    QString version;    // the enclosure's "sparkle:version"
    QString installer;  // "urlWin32"
    QString length;     // "lengthWin32", as written
    QString checksum;   // "MD5Win32"
    QString signature;  // "sparkle:edSignature"
    QList<QPair<QString, QString>> notesLinks; // ("xml:lang", text) of each releaseNotesLink
};
struct Feed
{
    bool readable = false; // well-formed, within the limits
    QList<FeedItem> items; // the items of every rss/channel, in document order
};
// Reads a feed body with a streaming reader; touches nothing else, so it may run on any thread.
Feed readFeed(const QByteArray &body);

enum class FeedOutcome { Offered, NothingNewer, Unreadable };
// Chooses the item to offer and opens the update window with it. The automatic check offers the
// first item newer than the running and the last offered version; the menu's the newest item newer
// than the running one. A feed with no item that has an enclosure, a title and a pubDate could not
// be read. feedSecure: every request of the feed went over https.
FeedOutcome offerFrom(const Feed &feed, bool userAsked, bool feedSecure);
// Reads and offers at once (the socket reads off the event loop, then offers).
bool GotXML(const QByteArray &body, bool userAsked = false, bool feedSecure = false);
QString FindDescriptionURL(const QList<QPair<QString, QString>> &notesLinks);
// The menu's check ended without an offer because the feed could not be read.
void ReportUnreadable();

// True when newVersion is newer than oldVersion (digit runs compared as numbers of any length).
bool VersionIsNewer(const QString &oldVersion, const QString &newVersion);

// The key that installer signatures are checked against (raw bytes; empty when none is set):
// QUILLORA_UPDATE_PUBLIC_KEY (base64), else the build's setting of the same name.
QByteArray publicKey();
// The private folder the installer is written to (0700), created when missing; "" when it
// cannot be made safe.
QString installerFolder();
// An installer still being downloaded is written under a name of this form, and renamed once it
// is complete and has passed its checks; a start removes such leftovers.
QString partialPattern();

} // namespace UpdaterEngine
