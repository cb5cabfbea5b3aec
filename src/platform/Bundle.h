#pragma once
// Where the program's resources (pictures, fixed texts) are found.
#include <QString>

namespace Bundle {

// resources/ beside the executable, else $QUILLORA_RESOURCES, else share/quillora/resources of
// an installed program (found from the executable's folder), else the source tree's resources.
QString resourcesFolder();
// The path of a file in the resources folder.
QString resourcePath(const QString &name);

} // namespace Bundle
