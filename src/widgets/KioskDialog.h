#pragma once

#include <QDialog>

namespace vexa {

// A dialog of the kiosk window: no title bar and no close button of the window manager, so only
// its own buttons end it, and a thin frame of its own in their place.
class KioskDialog : public QDialog {
    Q_OBJECT
public:
    explicit KioskDialog(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vexa
