#pragma once
// Tells the user which kind of run-time error was caught where.
#include <QString>

class RuntimeException;

namespace ErrorModul {

// The fixed text for the error's type (the most specific row wins).
QString ErrorText(const RuntimeException &error);

// Shows ErrorText(error) followed directly by where in a modal box. Answers false once the
// message was shown (the caller raises the error again), true only when showing it failed.
bool HandleException(const RuntimeException &error, const QString &where);

} // namespace ErrorModul
