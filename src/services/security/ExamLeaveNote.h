#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

namespace vexa {

// The trace of a running exam left by the exit chord or the close-app key, which end the program
// at once: a note beside the local database, written on the way out and reported to the exam
// server at the next start, so that a proctor learns of it.
class ExamLeaveNote {
public:
    static QString path();
    // Synchronous: the program is ending.
    static void write(qint64 quizId, const QString& examTitle, qint64 studentId, const QDateTime& at);
    // Sends a note left by an earlier run; it goes once the server has taken it.
    static QCoro::Task<> reportPending();
};

} // namespace vexa
