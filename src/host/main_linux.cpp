#include "engine/QtEngine.h"
#include "host/PlatformNotice.h"

#include <QApplication>
#include <QDebug>
#include <QWidget>

// The program users start on Linux: the engine's Qt window is the top-level window.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    vexa::host::reportPlatformLimits();
    QApplication::setApplicationName(QStringLiteral("vexa_client"));
    QApplication::setOrganizationName(QStringLiteral("vexa_client"));

    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst(); // the program path is never passed on

    QWidget window;
    window.setWindowTitle(QStringLiteral("vexa_client"));
    window.resize(1280, 720);
    window.move(10, 10);

    vexa::engine::QtEngine engine(QStringLiteral("data/app.so"), QString(), arguments);
    if (!engine.run(&window)) {
        qCritical().noquote() << "[vexa_client]" << engine.errorString();
        return 1;
    }
    window.show();
    return QApplication::exec();
}
