/*
 * Shows a short message over the bottom of its parent and hides it when a timer runs out.
 * showMessage sets text and colour, places the bar, then shows it and starts the timer; dismiss
 * ends it early by the same path as the time-out.
 */
#include "widgets/MessageBar.h"

#include "widgets/Accessibility.h"
#include "widgets/TextSize.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>

namespace vexa {

MessageBar::MessageBar(QWidget* parent)
    : QFrame(parent)
{
    a11y::setRole(this, QAccessible::Notification);
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("messageBarText"));
    _label->setWordWrap(true);
    setTextPx(_label, 14);
    layout->addWidget(_label);
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &MessageBar::dismiss);
    hide();
}

void MessageBar::showMessage(const QString& text, QColor background, int ms)
{
    _background = background;
    _label->setText(text);
    setAccessibleName(text);
    // Style sheets write the :: of a namespaced class as two dashes.
    setStyleSheet(QStringLiteral("vexa--MessageBar{background:%1;border-radius:8px;}"
                                 "QLabel{color:white;font-weight:500;background:transparent;}")
                      .arg(background.name()));
    reposition();
    // Screen readers speak a notification when it appears, not when its text changes: a new
    // message over a shown one appears again.
    if (isVisible())
        hide();
    show();
    raise();
    // Starting a running timer restarts it, so a replacing message gets its full time.
    _timer.start(ms);
}

void MessageBar::dismiss()
{
    _timer.stop();
    hide();
}

QString MessageBar::text() const
{
    return isVisible() ? _label->text() : QString();
}

void MessageBar::reposition()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    const int margin = 16;
    // A parent 1000 wide gives a bar of 640 at x 180; one 500 wide gives 468 at x 16.
    const int width = std::min(host->width() - 2 * margin, 640);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, host->height() - height - margin, width, height);
}

} // namespace vexa
