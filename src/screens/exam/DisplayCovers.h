#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QScreen;

namespace vexa {

// Blank windows of ours, on top, over every display but the exam's while held, so that a projector
// or a second monitor leaves no room for another program. Rebuilt on every display change.
class DisplayCovers : public QObject {
    Q_OBJECT
public:
    // `exam`: a widget of the exam window; its display stays uncovered.
    explicit DisplayCovers(QWidget* exam, QObject* parent = nullptr);
    ~DisplayCovers() override;

    void setHeld(bool held);
    bool isHeld() const { return _held; }
    int coverCount() const;

Q_SIGNALS:
    // The displays seen when the covers were (re)built.
    void displaysSeen(int displays, int covered);

private:
    void rebuild();
    void removeCovers();
    QScreen* examScreen() const;

    QPointer<QWidget> _exam;
    bool _held = false;
    QList<QPointer<QWidget>> _covers;
};

} // namespace vexa
