#pragma once
// The main of a test that needs the application object: home and XDG folders in a temporary
// folder, the App with its settings loaded, then the test object.
#include "core/App.h"
#include "core/AppPreferences.h"
#include "support/SettingsFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

// afterQuit, when given, runs once the App and every window are gone but the temporary home is
// still there (what another program finds after this one has quit); it gets the tests' result and
// answers the exit code.
template <typename T>
int execInApp(int argc, char **argv, const std::function<int(int failed)> &afterQuit = {})
{
    QTemporaryDir home;
    SettingsFile::pointHomeAt(home.path());
    int failed = 0;
    {
        App app(argc, argv);
        app.prefs = new AppPreferences;
        app.prefs->loadPreferences();
        T t;
        failed = QTest::qExec(&t, argc, argv);
    }
    return afterQuit ? afterQuit(failed) : failed;
}
