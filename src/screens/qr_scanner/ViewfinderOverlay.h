#pragma once

#include <QWidget>

namespace vexa {

// Drawn over the live preview: a dark veil with a clear rounded square in the middle, a white
// frame round it and a glowing scan line inside it. Mouse events pass through to what is below.
class ViewfinderOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWindowSide = 280;
    static constexpr int kWindowRadius = 20;
    static constexpr int kLineInset = 12;
    static constexpr int kLineHeight = 3;

    explicit ViewfinderOverlay(QWidget* parent = nullptr);

    // The scan line's distance from the top of the frame, as a share of the frame's height.
    void setScanLine(double position);
    double scanLine() const { return _position; }
    QRect window() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect lineBand(double position) const;

    double _position = 0.1;
};

} // namespace vexa
