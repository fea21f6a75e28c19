#include "engine/QtEngine.h"

#include "engine/AppEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <vector>

namespace vexa::engine {

QtEngine::QtEngine(QString libraryPath, QString entryPoint, QStringList arguments)
    : _libraryPath(std::move(libraryPath))
    , _entryPoint(std::move(entryPoint))
    , _arguments(std::move(arguments))
{
}

bool QtEngine::run(QWidget* view)
{
    QString path = _libraryPath;
    if (QDir::isRelativePath(path))
        path = QDir(QCoreApplication::applicationDirPath()).filePath(path);

    // The library stays loaded for the whole process: its code runs until the end.
    auto* library = new QLibrary(path, qApp);
    if (!library->load()) {
        _error = QStringLiteral("Cannot load the application library %1: %2").arg(path, library->errorString());
        return false;
    }
    const QString symbol = _entryPoint.isEmpty() ? QStringLiteral(VEXA_APP_DEFAULT_ENTRY) : _entryPoint;
    auto entry = reinterpret_cast<VexaAppEntryFn>(library->resolve(symbol.toUtf8().constData()));
    if (!entry) {
        _error = QStringLiteral("The application library %1 has no entry point %2").arg(path, symbol);
        return false;
    }

    std::vector<QByteArray> utf8;
    utf8.reserve(static_cast<size_t>(_arguments.size()));
    for (const QString& a : _arguments)
        utf8.push_back(a.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& a : utf8)
        argv.push_back(a.constData());
    argv.push_back(nullptr);

    VexaAppContext context{static_cast<int>(utf8.size()), argv.data(), view};
    const int rc = entry(&context);
    if (rc != 0) {
        _error = QStringLiteral("The application entry point %1 failed with code %2").arg(symbol).arg(rc);
        return false;
    }
    return true;
}

} // namespace vexa::engine
