#include "engine/QtEngine.h"

#include "engine/AppEntry.h"
#include "plugins/PluginRegistry.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLibrary>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <iostream>
#include <map>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <shellscalingapi.h>
#endif

namespace vexa::engine {

namespace {

// The application's root view. Its first painted frame releases the host's next-frame callback.
class EngineView : public QWidget {
public:
    explicit EngineView(std::function<void()> onFrame)
        : _onFrame(std::move(onFrame))
    {
        setObjectName(QStringLiteral("engineView"));
        setAutoFillBackground(true);
        setFocusPolicy(Qt::StrongFocus);
        // It holds the focus until the application's first screen takes it: screen readers
        // name the program there.
        setAccessibleName(QStringLiteral("VEXA Client"));
    }

    // A frame now: painted on screen when on screen, else rendered off screen (the host keeps
    // its window hidden until the first frame exists).
    void produceFrame()
    {
        if (isVisible() && windowHandle() && windowHandle()->isExposed())
            repaint();
        else
            (void)grab();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        _onFrame();
    }

private:
    std::function<void()> _onFrame;
};

void writeError(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

QString fromUtf16(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The QApplication lives until the process ends: the application's core (its services, built once
// and never destroyed) holds Qt objects until then, and the host may end the loop from inside Qt's
// own event processing.
QApplication* ensureApplication()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    static int argc = 1;
    static char programName[] = "vexa_client";
    static char* argv[] = {programName, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return application;
}

} // namespace

struct Engine {
    EngineProject project;
    QString error;
    bool running = false;
    bool started = false;
    QPointer<EngineView> view;
    QWindow* hostWindow = nullptr; // the host's top-level window as Qt sees it; Windows only
    QLibrary* library = nullptr;
    VexaAppEntryFn entry = nullptr;
    PluginRegistry registry;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars;
    std::vector<std::shared_ptr<void>> plugins;
    std::map<int, TopLevelMessageDelegate> delegates;
    int lastDelegateId = 0;
    void (*nextFrame)(void*) = nullptr;
    void* nextFrameData = nullptr;
    std::vector<QByteArray> argumentBytes;
    std::vector<const char*> argv;

    ~Engine()
    {
        delete view.data(); // the application's UI goes before the plug-ins it may call
        delete hostWindow;  // a foreign window: the host's own window stays
        while (!plugins.empty())
            plugins.pop_back(); // the reverse of registration order
        registrars.clear();
    }

    void fail(const QString& text)
    {
        error = text;
        writeError(QStringLiteral("[engine] ") + text);
    }

    void frameProduced()
    {
        if (!nextFrame)
            return;
        auto callback = std::exchange(nextFrame, nullptr);
        void* data = std::exchange(nextFrameData, nullptr);
        // After the paint has finished, not inside it.
        QTimer::singleShot(0, qApp, [callback, data] { callback(data); });
    }

    QString resolve(const std::u16string& path) const
    {
        const QString text = fromUtf16(path);
        if (text.isEmpty() || QDir::isAbsolutePath(text))
            return text;
        return QDir(QCoreApplication::applicationDirPath()).filePath(text);
    }

    bool loadApplication()
    {
        const QString path = resolve(project.appLibraryPath);
        if (path.isEmpty()) {
            fail(QStringLiteral("No application library path in the project."));
            return false;
        }
        if (!QFileInfo::exists(path)) {
            fail(QStringLiteral("The application library %1 does not exist.").arg(path));
            return false;
        }
        // Stays loaded for the whole process: the application's code runs until the end.
        library = new QLibrary(path, qApp);
        if (!library->load()) {
            fail(QStringLiteral("Cannot load the application library %1: %2").arg(path, library->errorString()));
            return false;
        }
        const QByteArray symbol = project.entryPointName.empty() ? QByteArray(VEXA_APP_DEFAULT_ENTRY)
                                                                 : QByteArray::fromStdString(project.entryPointName);
        entry = reinterpret_cast<VexaAppEntryFn>(library->resolve(symbol.constData()));
        if (!entry) {
            fail(QStringLiteral("The application library %1 has no entry point %2.")
                     .arg(path, QString::fromUtf8(symbol)));
            return false;
        }
        return true;
    }

    void startApplication()
    {
        if (!view || !entry)
            return;
        argumentBytes.clear();
        argv.clear();
        for (const std::string& argument : project.entryPointArguments)
            argumentBytes.push_back(QByteArray::fromStdString(argument));
        for (const QByteArray& argument : argumentBytes)
            argv.push_back(argument.constData());
        argv.push_back(nullptr);
        VexaAppContext context{static_cast<int>(argumentBytes.size()), argv.data(), view.data(), &registry};
        const int rc = entry(&context);
        if (rc != 0) {
            fail(QStringLiteral("The application's entry point failed with code %1.").arg(rc));
            QCoreApplication::exit(1);
            return;
        }
        started = true;
    }

#if defined(_WIN32)
    // The host moves the view's window into its own with a plain SetParent, behind Qt's back: Qt
    // still takes the view for a hidden top-level window and would never paint it. Qt is handed the
    // move instead, so the window becomes a real child (styles, coordinates, focus) and shows with
    // the host's window.
    void embedInHostWindow()
    {
        if (!view || hostWindow)
            return;
        const auto child = reinterpret_cast<HWND>(view->winId());
        HWND parent = GetAncestor(child, GA_PARENT);
        if (parent == nullptr || parent == GetDesktopWindow())
            return;
        hostWindow = QWindow::fromWinId(reinterpret_cast<WId>(parent));
        if (hostWindow == nullptr) {
            fail(QStringLiteral("The host's window cannot be wrapped; the view stays hidden."));
            return;
        }
        // Qt fixes the window's styles only on a change of parent, so the raw move is undone first.
        SetParent(child, nullptr);
        view->windowHandle()->setParent(hostWindow);
        RECT frame{};
        GetClientRect(parent, &frame);
        const qreal ratio = view->devicePixelRatioF();
        view->setGeometry(0, 0, qMax(1, qRound((frame.right - frame.left) / ratio)),
                          qMax(1, qRound((frame.bottom - frame.top) / ratio)));
        view->show();
    }
#endif
};

struct ViewController {
    std::unique_ptr<Engine> engine;
};

Engine* createEngine(const EngineProject& project)
{
    ensureApplication();
    auto* engine = new Engine;
    engine->project = project;
    const QString assets = engine->resolve(project.assetsPath);
    if (!assets.isEmpty() && QFileInfo(assets).isDir())
        QDir::addSearchPath(QStringLiteral("assets"), assets);
    return engine;
}

ViewController* createViewController(int width, int height, Engine* engine)
{
    auto* controller = new ViewController;
    controller->engine.reset(engine);
    if (!engine || !engine->loadApplication()) {
        writeError(QStringLiteral("Failed to create view controller."));
        return controller;
    }
    engine->view = new EngineView([engine] { engine->frameProduced(); });
    const qreal ratio = qApp->primaryScreen() ? qApp->primaryScreen()->devicePixelRatio() : 1.0;
    engine->view->resize(qMax(1, qRound(width / ratio)), qMax(1, qRound(height / ratio)));
#if defined(_WIN32)
    // The host re-parents the view's own window into its top-level window.
    engine->view->setWindowFlag(Qt::FramelessWindowHint);
    engine->view->setAttribute(Qt::WA_NativeWindow);
#endif
    engine->running = true;
    // The application starts once the host has registered its plug-ins and entered its loop.
    QTimer::singleShot(0, engine->view, [engine] { engine->startApplication(); });
    return controller;
}

void destroyViewController(ViewController* controller)
{
    delete controller;
}

Engine* controllerEngine(ViewController* controller)
{
    return controller ? controller->engine.get() : nullptr;
}

NativeWindow viewNativeWindow(ViewController* controller)
{
    QWidget* view = viewWidget(controller);
    return view ? reinterpret_cast<NativeWindow>(view->winId()) : nullptr;
}

QWidget* viewWidget(ViewController* controller)
{
    Engine* engine = controllerEngine(controller);
    return engine ? engine->view.data() : nullptr;
}

QString engineErrorString(Engine* engine)
{
    return engine ? engine->error : QStringLiteral("No engine.");
}

bool applicationStarted(Engine* engine)
{
    return engine && engine->started;
}

std::optional<std::intptr_t> offerTopLevelMessage(ViewController* controller, NativeWindow window, unsigned message,
                                                  std::uintptr_t wparam, std::intptr_t lparam)
{
    Engine* engine = controllerEngine(controller);
    if (!engine)
        return std::nullopt;
    // A copy: a delegate may remove itself.
    const auto delegates = engine->delegates;
    for (const auto& [id, delegate] : delegates) {
        if (auto result = delegate(window, message, wparam, lparam))
            return result;
    }
    return std::nullopt;
}

void reloadSystemFonts(Engine* engine)
{
    if (!engine || !engine->view)
        return;
    // Qt re-reads the system's font list itself; the widgets re-lay out with what it finds.
    QEvent change(QEvent::ApplicationFontChange);
    QCoreApplication::sendEvent(qApp, &change);
    engine->view->update();
}

void setNextFrameCallback(Engine* engine, void (*callback)(void*), void* userData)
{
    if (!engine)
        return;
    engine->nextFrame = callback;
    engine->nextFrameData = userData;
}

PluginRegistrar* pluginRegistrar(Engine* engine, const char* name)
{
    if (!engine || !engine->running) {
        writeError(QStringLiteral("Cannot get plugin registrar on an engine that isn't running; call Run first."));
        return nullptr;
    }
    auto& slot = engine->registrars[std::string(name ? name : "")];
    if (!slot)
        slot = std::make_unique<PluginRegistrar>(engine, std::string(name ? name : ""));
    return slot.get();
}

void forceRedraw(ViewController* controller)
{
    Engine* engine = controllerEngine(controller);
    if (!engine || !engine->view)
        return;
    // Queued behind the application's start, so the first frame shows the application.
    QTimer::singleShot(0, engine->view, [engine, view = engine->view] {
        if (!view)
            return;
#if defined(_WIN32)
        engine->embedInHostWindow();
#else
        (void)engine;
#endif
        view->produceFrame();
    });
}

unsigned monitorDpi(NativeMonitor monitor)
{
#if defined(_WIN32)
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (monitor && GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &dpiX, &dpiY) == S_OK)
        return dpiX;
    return 96;
#else
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 96;
    const auto screens = QGuiApplication::screens();
    const auto index = static_cast<qsizetype>(reinterpret_cast<std::uintptr_t>(monitor));
    if (index < 0 || index >= screens.size())
        return 96;
    return static_cast<unsigned>(qRound(96.0 * screens[index]->devicePixelRatio()));
#endif
}

void resyncOutputStreams()
{
    std::ios::sync_with_stdio(true);
}

PluginRegistrar::PluginRegistrar(Engine* engine, std::string name)
    : _engine(engine)
    , _name(std::move(name))
{
}

QWidget* PluginRegistrar::view() const
{
    return _engine->view.data();
}

int PluginRegistrar::addTopLevelMessageDelegate(TopLevelMessageDelegate delegate)
{
    const int id = ++_engine->lastDelegateId;
    _engine->delegates.emplace(id, std::move(delegate));
    return id;
}

void PluginRegistrar::removeTopLevelMessageDelegate(int id)
{
    _engine->delegates.erase(id);
}

void PluginRegistrar::keep(std::shared_ptr<void> object)
{
    _engine->plugins.push_back(std::move(object));
}

void PluginRegistrar::addToRegistry(const char* name, void* iface)
{
    _engine->registry.addRaw(name, iface);
}

} // namespace vexa::engine
