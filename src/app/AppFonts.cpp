#include "app/AppFonts.h"

#include <QDebug>
#include <QFile>
#include <QFontDatabase>

namespace vexa::AppFonts {

namespace {

// Only the weights the screens use: fewer files to read before the first paint.
const char* const kFiles[] = {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf", "Inter-Bold.otf",
                              "MaterialIcons-Regular.ttf"};

bool loadAll()
{
    // The families of the files themselves: asking for every family would have the whole system's
    // fonts enumerated before the first paint.
    QStringList families;
    for (const char* name : kFiles) {
        for (const QString& folder : searchFolders()) {
            const QString path = folder + QString::fromLatin1(name);
            if (!QFile::exists(path))
                continue;
            if (const int id = QFontDatabase::addApplicationFont(path); id >= 0) {
                families += QFontDatabase::applicationFontFamilies(id);
                break;
            }
        }
    }
    const bool ok = families.contains(QStringLiteral("Inter")) && families.contains(QStringLiteral("Material Icons"));
    if (!ok)
        qWarning().noquote() << "[AppFonts] Inter or Material Icons missing; looked in"
                             << searchFolders().join(QStringLiteral(", "));
    return ok;
}

} // namespace

QStringList searchFolders()
{
    // "assets:" is the engine's search path for its assets folder.
    return {QStringLiteral("assets:fonts/"), QStringLiteral("/usr/share/fonts/opentype/inter/"),
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/")};
}

// The first outcome is kept for the whole process, a failure too: later calls neither search again
// nor repeat the warning.
bool ensureLoaded()
{
    static const bool ok = loadAll();
    return ok;
}

} // namespace vexa::AppFonts
