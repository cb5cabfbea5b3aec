#pragma once
// Shows a file selected in the desktop's file manager (org.freedesktop.FileManager1.ShowItems),
// else opens its folder. done(false) when the file does not exist or nothing could show it.
// Returns at once; done runs later on the event loop.
#include <QString>
#include <functional>

void revealFile(const QString &path, std::function<void(bool)> done = {});
