/*
 * Builds two plain pages for a start that cannot go on: one reports a database problem, the other
 * says a copy is already running. Both take their colours and font from the light theme and set
 * fixed pixel sizes, so textScale has no effect on them. Only the second page can be acted on: its
 * button and the Enter keys run the same close callback.
 */
#include "app/StartupErrorView.h"

#include "app/AppTheme.h"
#include "base/UiTexts.h"
#include "widgets/MaterialIcons.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vexa {

QString StartupErrorView::headline()
{
    return texts::app::databaseHeadline;
}

StartupErrorView::StartupErrorView(const QString& file, const QString& reason, QWidget* parent)
    : QWidget(parent)
{
    // Must match the #startupError selector below, which limits the background to this widget; the
    // QLabel rule reaches the labels inside it.
    setObjectName(QStringLiteral("startupError"));
    const AppTheme theme = AppTheme::light();
    // A plain QWidget subclass does not paint a style sheet background by itself; without this
    // attribute the colour set below would not show.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#startupError{background:%1;} QLabel{color:%2;font-family:'%3';}")
                      .arg(theme.background.name(), theme.onBackground.name(), theme.fontFamily));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    // This stretch and the equal one at the end share the spare height, keeping the block
    // vertically centred.
    layout->addStretch(1);
    layout->addWidget(new IconLabel(Icons::error, 64, QColor::fromRgba(AppTheme::kError), this), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    auto* title = new QLabel(headline(), this);
    title->setObjectName(QStringLiteral("startupErrorTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size:22px;font-weight:700;"));
    layout->addWidget(title);
    layout->addSpacing(16);
    auto* details = new QLabel(texts::app::databaseDetails(file, reason), this);
    details->setObjectName(QStringLiteral("startupErrorDetails"));
    details->setAlignment(Qt::AlignCenter);
    details->setWordWrap(true);
    // Lets the user select and copy the file and reason with the mouse.
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->setStyleSheet(QStringLiteral("font-size:14px;"));
    layout->addWidget(details);
    layout->addStretch(1);
}

// The callback is called without a check, so it must not be empty: an empty std::function throws
// when invoked. It can run more than once if the page stays open.
AlreadyRunningView::AlreadyRunningView(const QString& text, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , _close(std::move(close))
{
    setObjectName(QStringLiteral("alreadyRunning"));
    const AppTheme theme = AppTheme::light();
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#alreadyRunning{background:%1;} QLabel{color:%2;font-family:'%3';}")
                      .arg(theme.background.name(), theme.onBackground.name(), theme.fontFamily));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->addStretch(1);
    layout->addWidget(new IconLabel(Icons::warning, 64, QColor::fromRgba(AppTheme::kWarning), this), 0,
                      Qt::AlignHCenter);
    layout->addSpacing(16);
    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("alreadyRunningText"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("font-size:20px;font-weight:600;"));
    layout->addWidget(message);
    layout->addSpacing(24);
    auto* button = new QPushButton(texts::close, this);
    button->setObjectName(QStringLiteral("alreadyRunningClose"));
    button->setDefault(true);
    button->setMinimumWidth(160);
    connect(button, &QPushButton::clicked, this, [this] { _close(); });
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    _button = button;
}

// Focus is set from the event loop, once the show has been handled. The button is the timer's
// context object, so the call is dropped if the button is destroyed first.
void AlreadyRunningView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, _button, [button = _button] { button->setFocus(Qt::OtherFocusReason); });
}

// Key_Return is the main key and Key_Enter the keypad one. A focused child gets the press first,
// so this covers presses it leaves unhandled or focus on the page itself.
void AlreadyRunningView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        _close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vexa
