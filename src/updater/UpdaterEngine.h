#pragma once
// The self-updater's module: when to look for a newer version, the feed walk, the version rule,
// the per-application preferences behind it, the feed host lookup and the proxy.
#include <QByteArray>
#include <QDomElement>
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
// Resolves domainName off the event loop; done(true) when it resolved within a few seconds.
void HasInternetConnection(QObject *context, std::function<void(bool)> done);
// The system's HTTP proxy for a socket's or a transfer's later requests.
void SetSocketProxy(HttpSocket *socket);
void SetSocketProxy(CurlTransfer *transfer);

// Reads a feed reply; true when an item was offered. feedSecure: every request of the feed went
// over https.
bool GotXML(const QByteArray &body, bool userAsked = false, bool feedSecure = false);
bool walkItem(const QDomElement &item, bool userAsked, bool feedSecure);
QDomElement FindChild(const QDomNode &node, const QString &name);
QString GetTextChild(const QDomNode &node);
QString FindDescriptionURL(const QDomElement &item);
// True when newVersion is newer than oldVersion (digit runs compared as numbers of any length).
bool VersionIsNewer(const QString &oldVersion, const QString &newVersion);

// The key that installer signatures are checked against (raw bytes; empty when none is set):
// QUILLORA_UPDATE_PUBLIC_KEY (base64), else the build's setting of the same name.
QByteArray publicKey();
// The private folder the installer is written to (0700), created when missing; "" when it
// cannot be made safe.
QString installerFolder();

} // namespace UpdaterEngine
