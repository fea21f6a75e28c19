#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace vexa {

class ReadinessService;
struct ReadinessOutcome;

// The readiness check as the screens show it: a level and its lines in the student's words.
struct ReadinessView {
    enum class Level { unknown, ready, warn, block };
    Level level = Level::unknown;
    QString id;
    QString title;
    QStringList lines; // one per item not fine: what was found and what to do
    // For the exam's proctor strip: the items not fine, short.
    QString summary;
};

// What the exam list and the exam screen use of the readiness check.
class ReadinessProvider : public QObject {
    Q_OBJECT
public:
    explicit ReadinessProvider(ReadinessService& service, QObject* parent = nullptr);

    ReadinessView view() const;
    QString readinessId() const;
    // Checks now (the list, "Periksa Lagi").
    ReadinessView refresh();
    // At "Mulai": checks, reports the outcome to the server (not waited for) and says whether the
    // exam may start (level below block).
    ReadinessView checkBeforeStart(qint64 quizId, qint64 studentId);
    void startWatch(qint64 quizId, qint64 studentId);
    void stopWatch();
    int changeCount() const;

    static ReadinessView viewOf(const ReadinessOutcome& outcome);

Q_SIGNALS:
    void changed();
    // A change that matters during the exam, said for the student.
    void alarm(const QString& text);

private:
    ReadinessService& _service;
};

} // namespace vexa
