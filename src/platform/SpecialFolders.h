#pragma once
// The user's standard folders (XDG).
#include <QString>

namespace SpecialFolders {

// $XDG_DATA_HOME (default ~/.local/share); the settings folder lives below it.
QString applicationData();
// The user's Downloads folder (XDG user-dirs, default ~/Downloads), created when missing.
QString downloads();
// The temporary folder ($TMPDIR, default /tmp).
QString temporary();

} // namespace SpecialFolders
