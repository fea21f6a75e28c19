/*
 * Turns mouse drags and wheel turns on a scroll area's viewport into refresh requests. It only
 * watches: events pass on to the area, which scrolls as usual. A press at the top arms a drag that
 * can ask once, while wheel turns are summed separately.
 */
#include "widgets/PullToRefresh.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace vexa {

PullToRefresh::PullToRefresh(QAbstractScrollArea* area, int threshold)
    : QObject(area)
    , _area(area)
    , _threshold(threshold)
{
    // Mouse and wheel events of a scroll area arrive at its viewport, not at the area itself.
    area->viewport()->installEventFilter(this);
}

bool PullToRefresh::atTop() const
{
    return _area->verticalScrollBar()->value() == _area->verticalScrollBar()->minimum();
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton && atTop()) {
            _dragging = true;
            _fired = false;
            _start = e->position().toPoint();
        }
        break;
    }
    case QEvent::MouseMove:
        if (_dragging && !_fired && atTop() &&
            static_cast<QMouseEvent*>(event)->position().toPoint().y() - _start.y() >= _threshold) {
            _fired = true;
            Q_EMIT refreshRequested();
        }
        break;
    case QEvent::MouseButtonRelease:
        _dragging = false;
        break;
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        if (!atTop() || e->angleDelta().y() <= 0) {
            // Turning down or leaving the top discards the sum, so only an unbroken upward turn
            // counts.
            _wheel = 0;
            break;
        }
        // Three notches up past the top, so a scroll that merely arrives there does not reload.
        _wheel += e->angleDelta().y();
        // Fine-grained devices send smaller steps: at 40 per event, the ninth one asks.
        if (_wheel >= 3 * 120) {
            _wheel = 0;
            Q_EMIT refreshRequested();
        }
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace vexa
