#pragma once

#include <QString>

// The program's own files: the sounds of a send run and the help file.
// The working directory's copy wins, as it always has; an installed program
// falls back on its data folder, found from the executable
// (<bin>/../share/posmeran, so an unpacked or relocated install works too),
// then on the XDG data folders ($XDG_DATA_HOME, $XDG_DATA_DIRS: posmeran/).
namespace DataFiles {

// The path of the data file `name`; when no folder holds it, the path it
// would have in the working directory (which does not exist).
QString find(const QString &name);

// <folder of the executable>/../share/posmeran, as installed.
QString installedFolder();

} // namespace DataFiles
