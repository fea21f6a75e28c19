#pragma once

#include <QObject>
#include <QPoint>

class QAbstractScrollArea;

namespace vexa {

// Pull-to-refresh on a scroll area: dragging its content down by `threshold` pixels while it is
// scrolled to the top, or turning the wheel upwards at the top, asks for a refresh once per
// gesture. The gesture ends at once; nobody waits for the refresh.
class PullToRefresh : public QObject {
    Q_OBJECT
public:
    explicit PullToRefresh(QAbstractScrollArea* area, int threshold = 80);

Q_SIGNALS:
    void refreshRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool atTop() const;

    QAbstractScrollArea* _area;
    int _threshold;
    bool _dragging = false;
    bool _fired = false;
    QPoint _start;
    int _wheel = 0;
};

} // namespace vexa
