#pragma once

#include "providers/ReadinessProvider.h"

#include <QFrame>

class QLabel;

namespace vexa {

class AppButton;
class IconLabel;

// The readiness check on the exam list, above the exams: green when the PC is fit, amber with each
// item to mind (the exam still starts), red with what keeps the exam from starting; always with the
// readiness id a proctor matches to the server's report.
class ReadinessStrip : public QFrame {
    Q_OBJECT
public:
    explicit ReadinessStrip(QWidget* parent = nullptr);

    void showView(const ReadinessView& view);
    ReadinessView::Level level() const { return _level; }
    QString text() const; // title, lines and id, as read aloud

Q_SIGNALS:
    void recheckRequested();

private:
    ReadinessView::Level _level = ReadinessView::Level::unknown;
    IconLabel* _icon = nullptr;
    QLabel* _title = nullptr;
    QLabel* _lines = nullptr;
    QLabel* _id = nullptr;
    AppButton* _recheck = nullptr;
};

} // namespace vexa
