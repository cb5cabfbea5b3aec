#pragma once
#include "support/DesktopScreen.h"
#include "support/SettingsFile.h"
// Runs a sign-in test class inside the program's App, with HOME and XDG_* in a temporary
// folder and a fresh settings store, so the windows read and write real settings.
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"

#include <QTemporaryDir>
#include <QTest>

#define SIGNIN_TEST_MAIN(TestClass)                                                                              \
    int main(int argc, char **argv)                                                                              \
    {                                                                                                            \
        QTemporaryDir home;                                                                                      \
        SettingsFile::pointHomeAt(home.path());                                                                  \
        DesktopScreen::use(home.path(), 1920, 1200, false);                                                      \
        qputenv("XDG_DOWNLOAD_DIR", (home.path() + "/Downloads").toUtf8());                                      \
        App app(argc, argv);                                                                                     \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                 \
        AppColors::init();                                                                                       \
        app.prefs = new AppPreferences;                                                                          \
        app.prefs->loadPreferences();                                                                            \
        TestClass tc;                                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                               \
        return QTest::qExec(&tc, argc, argv);                                                                    \
    }
