#pragma once

#include <QStringList>

namespace vexa {

// Inter for text and Material Icons for icons, from files: the engine's assets folder first
// ("assets:fonts/", bundled on Windows), then the Debian packages' folders.
namespace AppFonts {
// Registers the faces the screens use once per process; true when both families are there.
bool ensureLoaded();
// Where the files are looked for, in order (folder prefixes).
QStringList searchFolders();
} // namespace AppFonts

} // namespace vexa
