#include "widgets/Spinner.h"

#include "base/UiTexts.h"

#include <QPainter>

namespace vexa {

Spinner::Spinner(int diameter, QColor color, QWidget* parent)
    : QWidget(parent)
    , _diameter(diameter)
    , _color(color)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(texts::loading);
    // 30 frames a second is smooth enough for a ring and half the wake-ups of 60.
    _timer.setInterval(33);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 12) % 360;
        update();
    });
}

void Spinner::setColor(QColor color)
{
    _color = color;
    update();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = std::max(2.0, _diameter / 10.0);
    const QRectF ring = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPen pen(_color.isValid() ? _color : palette().color(QPalette::Highlight), stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts in 1/16 degrees, counter-clockwise; a 270 degree arc turning clockwise.
    p.drawArc(ring, -_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _timer.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _timer.stop();
}

} // namespace vexa
