#pragma once

// The application shell: the root widget that holds the theme and the navigation history. It owns
// no provider: the composition root (app/CompositionRoot.h) builds the Providers and hands them
// to the shell.
//
// Navigation. Every page is a vexa::Screen. The shell keeps a history (a stack) and shows its top:
//   app->push(new LoginScreen);        // on top; the screen below stays in the history
//   app->replace(new ExamListScreen);  // the top leaves, the new one takes its place
//   app->clearTo(new LoginScreen);     // the new one becomes the only screen
//   screen->finish(result);            // a screen leaves by itself, handing back `result`
// A screen that must hand back a result is opened with pushForResult(), which completes with the
// value given to finish(), or an empty QVariant when the screen left without one:
//   QPointer<LoginScreen> self(this);
//   const QVariant code = co_await app()->pushForResult(new QrScannerScreen);
//   if (!self || !isShown()) co_return;      // the "still shown" check after every wait
//   if (code.canConvert<QString>()) ...
// The shell takes ownership of pushed screens and deletes them (later) when they leave.
//
// Screens reach the shell with app() (or VexaClientApp::of(widget)) and take their providers from
// it (authProvider(), examListProvider(), scannerProvider(), readinessProvider(), newExamSession()):
// the shell hands on the Providers the composition root built, and a screen sees no service.

#include "app/AppTheme.h"
#include "app/Screen.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>

class QStackedLayout;

namespace vexa {

class AuthProvider;
class ExamListProvider;
class ExamSessionProvider;
class MessageBar;
class Providers;
class ReadinessProvider;
class ScannerProvider;

class VexaClientApp : public QWidget {
    Q_OBJECT
public:
    static QString title();

    explicit VexaClientApp(Providers& providers, QWidget* parent = nullptr);
    // A shell with no providers: navigation alone; a screen that asks for one gets a logic_error.
    explicit VexaClientApp(QWidget* parent = nullptr);
    ~VexaClientApp() override;

    // The shell a widget belongs to, or null.
    static VexaClientApp* of(const QWidget* widget);

    // Opens the first screen (the splash screen).
    void start();

    AuthProvider& authProvider();
    ExamListProvider& examListProvider();
    // A session engine for one exam screen, owned by `parent`.
    ExamSessionProvider* newExamSession(QObject* parent);

    ScannerProvider& scannerProvider();
    // Null without providers or without a readiness check.
    ReadinessProvider* readinessProvider();

    void push(Screen* screen);
    QCoro::Task<QVariant> pushForResult(Screen* screen);
    void replace(Screen* screen);
    void clearTo(Screen* screen);
    // The top screen leaves with `result`; the last screen never leaves this way.
    void pop(QVariant result = {});
    // `screen` leaves the history wherever it is in it.
    void remove(Screen* screen, QVariant result = {});

    Screen* top() const;
    QList<Screen*> history() const;

    // A transient message bar at the bottom of the window: `text` on `background`, for `ms`.
    void showMessage(const QString& text, QColor background, int ms = 4000);
    MessageBar* messageBar() const { return _messageBar; }

    // The text size in percent: 100 (as designed) to 200. Ctrl+Plus and Ctrl+Minus step through
    // kTextScales, Ctrl+0 goes back to 100, from every window of the program.
    static constexpr int kTextScales[] = {100, 110, 125, 150, 175, 200};
    int textScale() const { return _textScale; }
    // Takes the nearest allowed size; tells no one (the size kept on this PC, at start-up).
    void setTextScale(int percent);
    // One step larger (+1) or smaller (-1), or back to 100 (0), as the keys do: says the new size
    // in the message bar and emits textScaleChanged.
    void stepTextScale(int step);

    const AppTheme& theme() const { return _theme; }
    void setTheme(const AppTheme& theme);
    void setDark(bool dark) { setTheme(dark ? AppTheme::dark() : AppTheme::light()); }

Q_SIGNALS:
    void themeChanged();
    // The top of the history changed.
    void currentScreenChanged(vexa::Screen* screen);
    // The student changed the text size (not sent by setTextScale).
    void textScaleChanged(int percent);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Providers& providers();
    void addToHistory(Screen* screen);
    void drop(Screen* screen, const QVariant& result);
    // `backOnTop`: the screen above it has just gone.
    void showTop(bool backOnTop = false);

    QStackedLayout* _stack = nullptr;
    QList<QPointer<Screen>> _history;
    QPointer<Screen> _current;
    MessageBar* _messageBar = nullptr;
    AppTheme _theme;
    int _textScale = 100;
    Providers* _providers = nullptr;
};

} // namespace vexa
