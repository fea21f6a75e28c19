#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace vexa::test {

// A private X display for GUI tests: Xvfb on a display number it picks itself (-displayfd), with
// openbox as window manager (focus, _NET_WM_STATE, WM_DELETE_WINDOW as a desktop has them).
// 1280x800, or the size VEXA_XVFB_SCREEN names ("1366x768"); a second X screen of the size
// VEXA_XVFB_SECOND_SCREEN names, when set.
class XvfbSession {
public:
    // Starts Xvfb and the window manager; check available() / skipReason().
    XvfbSession();
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    bool available() const { return _skipReason.isEmpty(); }
    QString skipReason() const { return _skipReason; }
    QString display() const { return _display; } // ":N"
    // What the window manager process is doing and whether the root window shows one: for the
    // message of a test that found none.
    QString windowManagerReport();

    // Runs an X client (xdotool, xprop, ...) against this display; its standard output, or an
    // empty text when it failed. Bounded by `timeoutMs`.
    QString run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) const;
    // Whether the window manager stacks the window `id` (decimal, as xdotool prints it) above every
    // other client window; when not, `order` gets the stacking order, bottom to top, with names.
    bool stackedOnTop(const QString& id, QString* order = nullptr) const;

private:
    static void stopProcess(QProcess* process);
    void startWindowManager(const QString& program);
    bool waitForWindowManager(int timeoutMs);

    std::unique_ptr<QProcess> _xvfb;
    std::unique_ptr<QProcess> _windowManager;
    QString _display;
    QString _skipReason;
    bool _windowManagerReady = false;
};

// The session started by the X11 test main before QApplication; null when none was started.
XvfbSession* currentXvfbSession();

} // namespace vexa::test

// Skips the current test when no X display could be started, saying why.
#define VEXA_REQUIRE_XVFB()                                                                                            \
    do {                                                                                                               \
        auto* xvfbSession_ = ::vexa::test::currentXvfbSession();                                                       \
        if (!xvfbSession_ || !xvfbSession_->available())                                                               \
            GTEST_SKIP() << (xvfbSession_ ? xvfbSession_->skipReason().toStdString()                                   \
                                          : std::string("no X display was started"));                                  \
    } while (false)
