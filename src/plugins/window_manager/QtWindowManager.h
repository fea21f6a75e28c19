/*
 * Implements the window manager on Qt widgets: calls act on the top level found through the view,
 * and what that window or the login session does goes out through one listener list. The widgets
 * belong to others and are held by QPointer, which turns null when they are deleted, so they are
 * tested before use.
 */
#pragma once

#include "plugins/ListenerList.h"
#include "plugins/window_manager/LoginSessionWatch.h"
#include "plugins/window_manager/ScreenSaverInhibit.h"
#include "plugins/window_manager/WindowManager.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace vexa {

// The window manager over Qt's own top-level window: the window the engine's view sits in,
// whoever created it (the Linux host's window, or the view itself).
class QtWindowManager : public QObject, public WindowManager {
public:
    explicit QtWindowManager(QWidget* view);
    ~QtWindowManager() override;

    void ensureInitialized() override;
    void waitUntilReadyToShow(std::function<void()> callback) override;
    void show() override;
    void focus() override;
    bool isFocused() const override;
    void setFullScreen(bool on) override;
    bool isFullScreen() const override;
    void setPreventClose(bool on) override;
    bool isPreventClose() const override { return _preventClose; }
    void setAlwaysOnTop(bool on) override;
    bool isAlwaysOnTop() const override;
    void destroy() override;
    void setKeepAwake(bool on) override { _inhibit.setHeld(on); }
    int addListener(Listener listener) override { return _listeners.add(std::move(listener)); }
    void removeListener(int id) override { _listeners.remove(id); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window() const;
    void watch();
    void emitEvent(const char* name);

    QPointer<QWidget> _view;
    QPointer<QWidget> _watched;
    bool _preventClose = false;
    // State at the last change seen, or when the window was taken up; eventFilter() compares
    // against it.
    Qt::WindowStates _lastState;
    ListenerList<QString> _listeners;
    ScreenSaverInhibit _inhibit;
    // Declared after _listeners, so it is destroyed first and its callback cannot reach a
    // destroyed list.
    LoginSessionWatch _session;
};

} // namespace vexa
