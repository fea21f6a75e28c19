#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace vexa {

// An indeterminate progress ring. It only ticks while it is visible on screen, so a spinner on a
// hidden page or a covered screen costs nothing.
class Spinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSmall = 18;
    static constexpr int kLarge = 40;

    explicit Spinner(int diameter = kLarge, QColor color = {}, QWidget* parent = nullptr);

    void setColor(QColor color);
    // Ticking right now (tests and benchmarks check a hidden one does not).
    bool isSpinning() const { return _timer.isActive(); }
    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _diameter;
    QColor _color; // invalid: the palette's highlight colour
    int _angle = 0;
    QTimer _timer;
};

} // namespace vexa
