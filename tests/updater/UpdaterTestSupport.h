#pragma once
// Set-up shared by the updater tests: a temporary home, the App with its settings, the local store
// as the update host, message boxes answered and recorded, and the program's starts played by the
// engine's start-up hook.
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "devstore/DevStore.h"
#include "platform/AppDefaults.h"
#include "platform/Dialogs.h"
#include "support/SettingsFile.h"
#include "support/TestSupport.h"
#include "updater/UpdateWindow.h"
#include "updater/UpdateHTTPSocket.h"
#include "updater/UpdaterEngine.h"
#include "support/AppTestMain.h"

#include <QTemporaryDir>
#include <QTest>

namespace UpdaterTest {

template <typename T>
int exec(int argc, char **argv)
{
    return execInApp<T>(argc, argv);
}

// Points the program's addresses and the installers' key at the store.
inline bool useStore(DevStore &store)
{
    if (!store.start(0))
        return false;
    qputenv("QUILLORA_STORE", store.baseUrl().toUtf8());
    qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
    qputenv("QUILLORA_UPDATE_PUBLIC_KEY", DevStore::updatePublicKey().toUtf8());
    AppColors::init();
    Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
    return true;
}

// A start of the program as far as the updater sees it.
inline void programStarts(const QString &feed = AppColors::URL_UPDATE_PATH)
{
    UpdaterEngine::forgetStart();
    UpdaterEngine::Init(feed, QString());
}

inline int feedRequests(const DevStore &store)
{
    int n = 0;
    for (const DevStore::Request &r : store.requests())
        if (r.path == QLatin1String("/updates/quillora.xml"))
            ++n;
    return n;
}

inline int requestsUnder(const DevStore &store, const QString &prefix)
{
    int n = 0;
    for (const DevStore::Request &r : store.requests())
        if (r.path.startsWith(prefix))
            ++n;
    return n;
}

inline QStringList messages()
{
    return shownTexts();
}

// A clean slate between cases: no window, no preferences, nothing recorded.
inline void reset(DevStore &store)
{
    if (UpdateWindow *w = UpdateWindow::existing()) {
        w->close();
        QTRY_VERIFY(!UpdateWindow::existing());
    }
    delete UpdaterEngine::updatesocket;
    QFile::remove(AppDefaults::filePath());
    store.clearRequests();
    store.setRawFeed({});
    store.setFeedRedirects(0);
    store.setInstallerRedirects(0);
    store.setInstallerFault(DevStore::InstallerFault::None);
    store.setUpdateVersion(QStringLiteral("1.1.0"));
    Dialogs::clearRecorded();
}

// The engine's own check as the menu or the second start runs it, until it has ended (a generous
// wait: it returns as soon as the check ends).
inline bool checkEnds()
{
    return QTest::qWaitFor([] { return !UpdaterEngine::isChecking(); }, 30000) && UpdaterEngine::updatesocket;
}

} // namespace UpdaterTest
