/*
 * Places test folders under the system temp directory; QTemporaryDir replaces XXXXXX.
 */
#include "support/TempDataDir.h"

#include <QDir>

namespace vexa::test {

TempDataDir::TempDataDir()
    : _dir(QDir::temp().filePath(QStringLiteral("vexa-test-XXXXXX")))
{
}

} // namespace vexa::test
