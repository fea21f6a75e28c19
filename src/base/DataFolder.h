#pragma once

#include <QStandardPaths>
#include <QString>

namespace vexa {

// The per-user application-support folder: the database's home, and on Linux without a keyring the
// secure store's file. Header-only so the program (which must not link the core) and the core agree.
inline QString defaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

} // namespace vexa
