#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vexa {

class ApiClient;
class AppDatabase;
class ExamStatusService;
struct QueuedViolation;

// Keeps every lockdown violation a student's exam raised until the exam server confirmed it, so
// that each reaches the server exactly once. A violation is held in memory from the moment it is
// raised and handed to the local queue at once; a failed write keeps it here (and is tried again),
// so it is still counted and sent. Reports of one exam go one at a time: a report asked for while
// one runs makes that one go round once more, and the row a running program still holds is never
// sent a second time from the queue. A row the server refuses for good is set aside with the
// refusal and reported as a diagnostic event; the rows after it still go.
class ViolationService : public QObject {
    Q_OBJECT
public:
    ViolationService(ExamStatusService& status, AppDatabase& database, ApiClient& api, QObject* parent = nullptr);
    ViolationService(const ViolationService&) = delete;
    ViolationService& operator=(const ViolationService&) = delete;
    ~ViolationService() override;

    // Held at once and its write handed on; never waits for the disk or the server. `examToken`
    // is the attempt's, kept (encrypted) with the row for reports after the attempt is gone.
    void record(qint64 studentId, qint64 quizId, QString examToken, QString type, QDateTime at);

    // Reports the exam's held and queued violations, oldest first. True when none is left that
    // could still go (refused rows are set aside, not left). `examToken`: for rows that kept none.
    QCoro::Task<bool> report(qint64 studentId, qint64 quizId, std::optional<QString> examToken);

    // Exams of the student with violations held in memory (their report or write outstanding).
    std::vector<qint64> heldQuizIds(qint64 studentId) const;
    // Violations of the exam not confirmed by the server yet, held or queued as far as known here.
    int heldCount(qint64 studentId, qint64 quizId) const;
    // True while a violation's local write failed and has not succeeded since.
    bool writesFailing() const;
    // What the last failed write said (technical, for the log and the save health).
    const QString& writeFailure() const { return _writeFailure; }
    // Its kind, as SaveHealth::kind names it.
    const QString& writeFailureKind() const { return _writeFailureKind; }

    // The wait before unconfirmed violations are tried again when nobody asks; 0 turns it off.
    void setRetryInterval(std::chrono::milliseconds interval) { _retryInterval = interval; }

    // No report running for any exam.
    bool quiet() const;

Q_SIGNALS:
    // writesFailing() changed.
    void healthChanged();
    // A report of one exam ended (the calls that joined it take the outcome).
    void reportEnded();

private:
    using Exam = std::pair<qint64, qint64>; // student, exam
    struct Held {
        Exam exam;
        QString key;
        QString examToken;
        QString type;
        QString occurredAt; // as the queue stores it, and as it is sent
        std::optional<qint64> rowId;
        bool writing = false;
        bool writeFailed = false;
        bool reported = false;                          // the server took it; only its row is left to remove
        std::optional<std::pair<int, QString>> refused; // set aside with this status and reason
    };
    struct Flight {
        bool running = false;
        bool again = false;
        quint64 finished = 0;
        bool clean = false;
    };

    QCoro::Task<bool> round(Exam exam, std::optional<QString> examToken);
    QCoro::Task<> write(quint64 seq);
    // The held violation is done with: reported or set aside, and its row (if written) removed or
    // marked.
    QCoro::Task<> settleHeld(quint64 seq);
    QCoro::Task<> setAside(Exam exam, std::optional<quint64> held, std::optional<qint64> rowId, QString type,
                           QString occurredAt, int status, QString reason);
    void updateHealth();
    void scheduleRetry();
    void retryHeld();

    ExamStatusService& _status;
    AppDatabase& _database;
    ApiClient& _api;
    std::map<quint64, Held> _held; // by sequence: the order they were raised
    quint64 _seq = 0;
    std::map<Exam, Flight> _flights;
    // Rows the server took whose removal failed: removed, not sent, at the next round.
    std::set<qint64> _reportedRows;
    bool _failing = false;
    QString _writeFailure;
    QString _writeFailureKind;
    QTimer _retry;
    std::chrono::milliseconds _retryInterval{15000};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace vexa
