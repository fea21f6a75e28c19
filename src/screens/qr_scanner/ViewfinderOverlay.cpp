#include "screens/qr_scanner/ViewfinderOverlay.h"

#include "app/AppTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace vexa {

namespace {
constexpr int kGlow = 8; // how far the line's glow reaches above and below it
}

ViewfinderOverlay::ViewfinderOverlay(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("qrViewfinder"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

QRect ViewfinderOverlay::window() const
{
    return QRect((width() - kWindowSide) / 2, (height() - kWindowSide) / 2, kWindowSide, kWindowSide);
}

QRect ViewfinderOverlay::lineBand(double position) const
{
    const QRect frame = window();
    const int y = frame.top() + int(position * kWindowSide);
    // Two pixels more each way: the antialiased glow reaches past its nominal edge, and a left-over
    // sliver would stay on screen as a stripe.
    return QRect(frame.left(), y - kGlow - 2, frame.width(), kLineHeight + 2 * kGlow + 4);
}

void ViewfinderOverlay::setScanLine(double position)
{
    if (position == _position)
        return;
    // Only the strip the line leaves and the one it enters are drawn again, not the whole view.
    const QRect before = lineBand(_position);
    _position = position;
    update(before.united(lineBand(_position)));
}

void ViewfinderOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = window();

    QPainterPath veil;
    veil.addRect(rect());
    QPainterPath clear;
    clear.addRoundedRect(frame, kWindowRadius, kWindowRadius);
    painter.fillPath(veil.subtracted(clear), QColor(0, 0, 0, int(0.55 * 255)));

    painter.setPen(QPen(QColor(255, 255, 255, int(0.8 * 255)), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), kWindowRadius, kWindowRadius);

    const QRectF line(frame.left() + kLineInset, frame.top() + _position * kWindowSide, frame.width() - 2 * kLineInset,
                      kLineHeight);
    QColor glow = QColor::fromRgba(AppTheme::kPrimary).lighter(150);
    painter.setPen(Qt::NoPen);
    for (int spread = kGlow; spread > 0; spread -= 2) {
        glow.setAlpha(60 - spread * 6);
        painter.setBrush(glow);
        painter.drawRoundedRect(line.adjusted(0, -spread, 0, spread), spread, spread);
    }
    painter.setBrush(QColor::fromRgba(AppTheme::kPrimary).lighter(170));
    painter.drawRoundedRect(line, 1.5, 1.5);
}

} // namespace vexa
