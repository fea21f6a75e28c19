#pragma once

#include <QFrame>

namespace vexa {

// One line of text that is cut with an ellipsis when it does not fit, never wider than its room.
class ElidedLabel : public QFrame {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return _text; }
    // What is drawn now (the text, or its cut form).
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
};

} // namespace vexa
