#include "host/LinuxHost.h"

#include "base/UiTexts.h"
#include "engine/QtEngine.h"
#include "host/PlatformNotice.h"
#include "host/PluginRegistrations.h"

#include <QApplication>
#include <QDebug>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace vexa::host {

namespace {

constexpr int kOriginX = 10;
constexpr int kOriginY = 10;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Receives the address of the QPointer, not of the widget, so a frame that comes after the window
// has gone does nothing.
void showWindow(void* window)
{
    if (auto* widget = static_cast<QPointer<QWidget>*>(window); *widget)
        (*widget)->show();
}

} // namespace

int runLinuxHost(engine::EngineProject project)
{
    engine::Engine* engine = engine::createEngine(project);
    if (!engine)
        return 1;
    reportPlatformLimits();
    QApplication::setApplicationName(QStringLiteral("vexa_client"));
    QApplication::setOrganizationName(QStringLiteral("vexa_client"));

    QApplication::setQuitOnLastWindowClosed(false);
    auto* window = new QWidget;
    QPointer<QWidget> windowGuard(window);
    window->setObjectName(QStringLiteral("hostWindow"));
    window->setWindowTitle(texts::appTitle); // the product, as the task bar shows it
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->move(kOriginX, kOriginY);
    window->resize(kWidth, kHeight);
    // Destroying the window ends the program, as the Win32 host's quit-on-close does.
    QObject::connect(window, &QObject::destroyed, qApp, [] { QCoreApplication::quit(); });

    const qreal ratio = window->devicePixelRatioF();
    engine::ViewController* controller =
        engine::createViewController(qRound(kWidth * ratio), qRound(kHeight * ratio), engine);
    QWidget* view = engine::viewWidget(controller);
    if (!view) {
        engine::destroyViewController(controller);
        delete window;
        return 1;
    }
    plugins::registerNativePlugins(engine);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    view->setFocus();

    engine::setNextFrameCallback(engine, &showWindow, &windowGuard);
    engine::forceRedraw(controller);

    const int rc = QApplication::exec();
    // The controller (and the engine) go first, then the window if it still exists.
    engine::destroyViewController(controller);
    delete windowGuard.data();
    return rc;
}

} // namespace vexa::host
