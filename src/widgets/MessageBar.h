#pragma once

#include <QColor>
#include <QFrame>
#include <QTimer>

class QLabel;

namespace vexa {

// The transient message at the bottom of the window: one line of text on a coloured bar that
// goes away by itself. A new message replaces the one shown. The shell owns one.
class MessageBar : public QFrame {
    Q_OBJECT
public:
    explicit MessageBar(QWidget* parent);

    void showMessage(const QString& text, QColor background, int ms = 4000);
    void dismiss();

    QString text() const;
    QColor background() const { return _background; }
    // Keeps the bar at the bottom centre of its parent.
    void reposition();

private:
    QLabel* _label = nullptr;
    QColor _background;
    QTimer _timer;
};

} // namespace vexa
