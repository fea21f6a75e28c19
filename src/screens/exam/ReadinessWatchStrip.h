#pragma once

#include <QLabel>

namespace vexa {

class ReadinessProvider;

// The proctor strip during an exam: what the readiness check warned about before the start and
// every change that matters since (a remote session, a recorder), with the readiness id and how
// many changes were seen. Hidden while the PC is fit. Watches the PC while the exam runs.
class ReadinessWatchStrip : public QLabel {
    Q_OBJECT
public:
    explicit ReadinessWatchStrip(QWidget* parent = nullptr);

    // The attempt is loaded: the watch starts, the strip shows what the check found.
    void start(ReadinessProvider* readiness, qint64 examId, qint64 studentId);
    void stop();

private:
    void update();

    ReadinessProvider* _readiness = nullptr;
};

} // namespace vexa
