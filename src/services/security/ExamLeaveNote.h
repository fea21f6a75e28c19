#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

namespace vexa {

class ApiClient;
class AppDatabase;

// The trace of a running exam left by the exit chord or the close-app key, which end the program
// at once: a note beside the local database, written on the way out and reported to the exam
// server at the next start, so that a proctor learns of it.
class ExamLeaveNote {
public:
    // Beside `database`'s file.
    static QString path(const AppDatabase& database);
    // Synchronous: the program is ending.
    static void write(const AppDatabase& database, qint64 quizId, const QString& examTitle, qint64 studentId,
                      const QDateTime& at);
    // Sends a note left by an earlier run through `api`; it goes once the server has taken it.
    static QCoro::Task<> reportPending(const AppDatabase& database, ApiClient& api);
};

} // namespace vexa
