#pragma once
// Opens a file with the desktop's handler for its type (no shell, no command line built from
// the name). Tests put a recorder in its place.
#include <QString>
#include <functional>

namespace Launcher {

// 0 when the handler was started; a non-zero code when it could not be.
int openFile(const QString &path);

// With a recorder set, openFile hands the path to it and answers its code instead.
void setTestRecorder(std::function<int(const QString &path)> recorder);
void clearTestRecorder();

} // namespace Launcher
