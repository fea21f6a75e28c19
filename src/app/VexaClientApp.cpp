/*
 * Keeps the stack of screens and the look they share. Navigation calls change the history through
 * addToHistory() and drop(), then showTop() makes the last live screen current, announces a change
 * and places the focus. A screen that leaves gets its result first and is deleted later, from the
 * event loop. Text size runs from the key filter through stepTextScale() and setTextScale() to
 * setTheme(), which applies palette, font and style sheet again.
 */
#include "app/VexaClientApp.h"

#include "base/UiTexts.h"
#include "providers/AuthProvider.h"
#include "providers/ExamListProvider.h"
#include "providers/Providers.h"
#include "screens/splash/SplashScreen.h"
#include "widgets/MessageBar.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QStackedLayout>
#include <QToolTip>
#include <stdexcept>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace vexa {

VexaClientApp::VexaClientApp(Providers& providers, QWidget* parent)
    : VexaClientApp(parent)
{
    // Borrowed, not owned: the providers must outlive the shell and its screens.
    _providers = &providers;
}

QString VexaClientApp::title()
{
    return texts::appTitle;
}

VexaClientApp::VexaClientApp(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("vexaClientApp"));
    setWindowTitle(title());
    setAttribute(Qt::WA_StyledBackground, true);
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _messageBar = new MessageBar(this);
    // Needs the message bar to exist already, since setTheme() repositions it.
    setTheme(AppTheme::light());
    // The text-size keys work in every window of ours, dialogs included.
    qApp->installEventFilter(this);
}

VexaClientApp::~VexaClientApp()
{
    // Screens go first: they may still refer to the state objects. Whoever waits on one resumes
    // later, from the event loop, and finds its own screen gone.
    const auto screens = history();
    // Emptied before the loop, so code that runs during leave() finds no top screen and cannot
    // remove one a second time.
    _history.clear();
    for (Screen* screen : screens) {
        screen->leave({});
        delete screen;
    }
}

VexaClientApp* VexaClientApp::of(const QWidget* widget)
{
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* app = qobject_cast<VexaClientApp*>(w))
            return app;
    }
    return nullptr;
}

void VexaClientApp::start()
{
    push(new SplashScreen);
}

Providers& VexaClientApp::providers()
{
    if (!_providers)
        throw std::logic_error("this shell was built without providers");
    return *_providers;
}

AuthProvider& VexaClientApp::authProvider()
{
    return providers().auth();
}

ExamListProvider& VexaClientApp::examListProvider()
{
    return providers().examList();
}

ExamSessionProvider* VexaClientApp::newExamSession(QObject* parent)
{
    return providers().newExamSession(parent);
}

ReadinessProvider* VexaClientApp::readinessProvider()
{
    return _providers ? _providers->readiness() : nullptr;
}

ScannerProvider& VexaClientApp::scannerProvider()
{
    return providers().scanner();
}

void VexaClientApp::addToHistory(Screen* screen)
{
    // Both fields are set, and the screen is in history and stack, before attached() runs, because
    // a screen may use app() and isShown() there.
    screen->_app = this;
    screen->_inHistory = true;
    _history.append(screen);
    _stack->addWidget(screen);
    screen->attached();
}

void VexaClientApp::push(Screen* screen)
{
    addToHistory(screen);
    showTop();
}

QCoro::Task<QVariant> VexaClientApp::pushForResult(Screen* screen)
{
    push(screen);
    co_return co_await ScreenResult(screen);
}

void VexaClientApp::replace(Screen* screen)
{
    // Taken before the new screen is added, since top() would then return the new one. Adding
    // first also means the history is not empty while the old screen leaves.
    Screen* old = top();
    addToHistory(screen);
    if (old)
        drop(old, {});
    showTop();
}

void VexaClientApp::clearTo(Screen* screen)
{
    // A copy, because drop() edits _history. With A, B, C open, clearTo(D) adds D and then drops
    // C, B and A; an entry whose screen was deleted meanwhile is null and skipped.
    const auto old = _history;
    addToHistory(screen);
    for (auto it = old.crbegin(); it != old.crend(); ++it) {
        if (*it)
            drop(*it, {});
    }
    showTop();
}

void VexaClientApp::pop(QVariant result)
{
    if (_history.size() > 1)
        remove(top(), std::move(result));
}

void VexaClientApp::remove(Screen* screen, QVariant result)
{
    // A screen that already left is ignored, so a second call does no harm. A covered screen may
    // be removed too; the one on top then stays current and no change is announced.
    if (!screen || !_history.contains(screen))
        return;
    drop(screen, result);
    showTop(true);
}

void VexaClientApp::drop(Screen* screen, const QVariant& result)
{
    // Out of the history before leave() hands over the result, so whoever reacts sees the screen
    // gone. Deletion waits for the event loop because the call may come from one of the screen's
    // own handlers.
    _history.removeAll(screen);
    _stack->removeWidget(screen);
    screen->hide();
    screen->leave(result);
    screen->deleteLater();
}

void VexaClientApp::showTop(bool backOnTop)
{
    Screen* current = top();
    if (!current)
        return;
    _stack->setCurrentWidget(current);
    const bool changed = _current != current;
    if (changed) {
        _current = current;
        qInfo().noquote() << "[VexaClientApp] screen:" << current->objectName();
        Q_EMIT currentScreenChanged(current);
    }
    // Keyboard users start where the screen says (its focus proxy), else at its first control. A
    // screen back on top starts there too: where the focus lands when the one above goes depends
    // on the order the toolkit hides it in, and a student's Tab must not depend on that.
    if (isVisible()) {
        if (QWidget* target = current->focusProxy())
            target->setFocus(Qt::OtherFocusReason);
        else if ((backOnTop && changed) || !current->isAncestorOf(QApplication::focusWidget()))
            current->setFocus(Qt::OtherFocusReason);
    }
    _messageBar->raise();
}

Screen* VexaClientApp::top() const
{
    for (auto it = _history.crbegin(); it != _history.crend(); ++it) {
        if (*it)
            return *it;
    }
    return nullptr;
}

QList<Screen*> VexaClientApp::history() const
{
    QList<Screen*> screens;
    for (const auto& s : _history) {
        if (s)
            screens.append(s);
    }
    return screens;
}

void VexaClientApp::showMessage(const QString& text, QColor background, int ms)
{
    qInfo().noquote() << "[VexaClientApp] message:" << text;
    _messageBar->showMessage(text, background, ms);
}

void VexaClientApp::setTextScale(int percent)
{
    // Only a strictly smaller distance replaces the choice, so halfway between two sizes the one
    // earlier in the table wins.
    int nearest = kTextScales[0];
    for (int scale : kTextScales)
        if (std::abs(scale - percent) < std::abs(nearest - percent))
            nearest = scale;
    if (nearest == _textScale)
        return;
    _textScale = nearest;
    qInfo().noquote() << QStringLiteral("[VexaClientApp] text size: %1%").arg(_textScale);
    setTheme(_theme);
}

void VexaClientApp::stepTextScale(int step)
{
    // Relies on _textScale being a table value; setTextScale() stores no other. The index is
    // clamped: a step past either end keeps the size and shows the message, but emits no signal.
    const auto* at = std::find(std::begin(kTextScales), std::end(kTextScales), _textScale);
    const auto index = at - std::begin(kTextScales);
    const auto last = static_cast<qsizetype>(std::size(kTextScales)) - 1;
    const int target = step == 0 ? 100 : kTextScales[std::clamp<qsizetype>(index + step, 0, last)];
    const bool changed = target != _textScale;
    setTextScale(target);
    showMessage(texts::app::textSize(_textScale), QColor::fromRgba(AppTheme::kPrimary), 2000);
    if (changed)
        Q_EMIT textScaleChanged(_textScale);
}

bool VexaClientApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    // Only for windows of this shell: its own and the dialogs opened over it.
    bool ours = false;
    // The filter sits on the application and sees events for every widget. Climbing the parents
    // finds this shell, or the top-level window around it; a dialog parented to the shell gets
    // there too.
    for (auto* w = static_cast<QWidget*>(watched); w && !ours; w = w->parentWidget())
        ours = w == this || w == window();
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift and the keypad flag are ignored, so Ctrl with a shifted plus or the keypad's plus
    // counts, while Ctrl+Alt+plus passes through.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (!ours || mods != Qt::ControlModifier)
        return QWidget::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: // the plus key without Shift
        stepTextScale(1);
        return true;
    case Qt::Key_Minus:
        stepTextScale(-1);
        return true;
    case Qt::Key_0:
        stepTextScale(0);
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void VexaClientApp::setTheme(const AppTheme& theme)
{
    _theme = theme;
    // The shell's own text size replaces the one in `theme`, so switching between light and dark
    // keeps the student's choice.
    _theme.textScale = _textScale;
    qInfo().noquote() << "[VexaClientApp] theme:" << (theme.isDark() ? "dark" : "light");
    setPalette(_theme.palette());
    setFont(_theme.font());
    // Before the first show Qt keeps the rules of an earlier sheet unless the old one is cleared.
    setStyleSheet(QString());
    setStyleSheet(_theme.styleSheet());
    QToolTip::setPalette(_theme.palette());
    _messageBar->reposition();
    Q_EMIT themeChanged();
}

void VexaClientApp::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _messageBar->reposition();
}

} // namespace vexa
