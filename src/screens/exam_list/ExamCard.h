#pragma once

#include "models/Exam.h"

#include <QColor>
#include <QFrame>

class QPushButton;

namespace vexa {

// One exam of the list: title, subject line, state chip and the start/continue button or a
// check mark. No state of its own.
class ExamCard : public QFrame {
    Q_OBJECT
public:
    explicit ExamCard(const Exam& exam, QWidget* parent = nullptr);

    const Exam& exam() const { return _exam; }
    // The start / continue button, or null when the exam offers none.
    QPushButton* button() const { return _button; }

    static QString _statusLabel(const Exam& exam);
    static QColor _statusColor(const Exam& exam);
    // "Kirim Sekarang" (a submission waits on this PC), "Lanjutkan", "Mulai", or empty when the
    // card has no button.
    static QString buttonText(const Exam& exam);

Q_SIGNALS:
    void startRequested(const vexa::Exam& exam);
    // The submission waiting on this PC is to be sent now; the exam itself does not open again.
    void sendRequested(const vexa::Exam& exam);

private:
    Exam _exam;
    QPushButton* _button = nullptr;
};

} // namespace vexa
