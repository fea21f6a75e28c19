#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace vexa::engine {

// Loads the application library and runs its entry point inside a view widget.
class QtEngine {
public:
    // `libraryPath` relative paths resolve against the program's folder.
    QtEngine(QString libraryPath, QString entryPoint, QStringList arguments);

    // Loads the library and calls its entry point with `view` as root. On failure returns false
    // and errorString() says why.
    bool run(QWidget* view);
    QString errorString() const { return _error; }

private:
    QString _libraryPath;
    QString _entryPoint;
    QStringList _arguments;
    QString _error;
};

} // namespace vexa::engine
