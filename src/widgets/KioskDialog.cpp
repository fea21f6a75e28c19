#include "widgets/KioskDialog.h"

#include <QPainter>

namespace vexa {

KioskDialog::KioskDialog(QWidget* parent)
    // The exam's window is topmost; a dialog that is not opens behind it, out of the student's sight.
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
}

void KioskDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace vexa
