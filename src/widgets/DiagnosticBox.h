#pragma once

#include <QColor>
#include <QFrame>
#include <QStringList>

class QLabel;
class QVBoxLayout;

namespace vexa {

// A box of facts for whoever looks after the school's server: a heading with an information
// icon, one line per fact, and an optional coloured status line at the end.
class DiagnosticBox : public QFrame {
    Q_OBJECT
public:
    explicit DiagnosticBox(const QString& heading, QWidget* parent = nullptr);

    void setLines(const QStringList& lines);
    QStringList lines() const;
    void setStatus(const QString& text, QColor color);
    QString status() const;

private:
    QVBoxLayout* _linesLayout = nullptr;
    QList<QLabel*> _lines;
    QLabel* _status = nullptr;
};

} // namespace vexa
