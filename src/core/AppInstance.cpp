#include "core/App.h"

// Apart from the rest of the application object: the downloads ask for it, and App.cpp reaches
// the menus and, through them, the web views.
App *App::current = nullptr;

App *App::instance()
{
    return current;
}
