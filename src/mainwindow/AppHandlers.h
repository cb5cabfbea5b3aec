#pragma once
// Hands the application object (core) what it asks of the windows: the bug reporter's hooks and
// handler, the download list's "is work running?", the main window as the default window, and the
// two Help commands. Called once, after the App exists and before App::start.
namespace AppHandlers {
void install();
}
