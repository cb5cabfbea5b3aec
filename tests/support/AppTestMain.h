#pragma once
// The main of a test that needs the application object: home and XDG folders in a temporary
// folder, the App with its settings loaded, then the test object.
#include "core/App.h"
#include "core/AppPreferences.h"
#include "support/SettingsFile.h"

#include <QTemporaryDir>
#include <QTest>

template <typename T>
int execInApp(int argc, char **argv)
{
    QTemporaryDir home;
    SettingsFile::pointHomeAt(home.path());
    App app(argc, argv);
    app.prefs = new AppPreferences;
    app.prefs->loadPreferences();
    T t;
    return QTest::qExec(&t, argc, argv);
}
