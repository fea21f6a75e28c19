#pragma once

#include "plugins/ListenerList.h"
#include "plugins/window_manager/WindowManager.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>

namespace vexa {

// The window manager over the host's top-level HWND, which the engine's view is embedded in. Its
// events come from the top-level messages the engine offers its plug-ins.
class Win32WindowManager : public QObject, public WindowManager {
public:
    explicit Win32WindowManager(QWidget* view);

    void ensureInitialized() override;
    void waitUntilReadyToShow(std::function<void()> callback) override;
    void show() override;
    void focus() override;
    bool isFocused() const override;
    void setFullScreen(bool on) override;
    bool isFullScreen() const override { return _fullScreen; }
    void setPreventClose(bool on) override { _preventClose = on; }
    bool isPreventClose() const override { return _preventClose; }
    void setAlwaysOnTop(bool on) override;
    bool isAlwaysOnTop() const override;
    void destroy() override;
    void setKeepAwake(bool on) override;
    int addListener(Listener listener) override { return _listeners.add(std::move(listener)); }
    void removeListener(int id) override { _listeners.remove(id); }

    std::optional<std::intptr_t> handleTopLevelMessage(unsigned message, std::uintptr_t wparam);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void* window() const;
    void own(QWidget* dialog);
    void keepDialogsAbove();
    // In full screen, the window must cover its display; a size, DPI or display change that
    // undoes that is announced as leaving full screen, and full screen is restored.
    void checkCoverage();
    void emitEvent(const char* name) { _listeners.notify(QString::fromLatin1(name)); }

    QPointer<QWidget> _view;
    bool _preventClose = false;
    bool _fullScreen = false;
    bool _minimized = false;
    bool _maximized = false;
    bool _restoring = false;
    long _savedStyle = 0;
    int _savedRect[4] = {0, 0, 0, 0};
    ListenerList<QString> _listeners;
};

} // namespace vexa
