#pragma once

#include "services/readiness/Readiness.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace vexa {

class ApiClient;
class ReadinessSources;

inline constexpr const char* kReadinessPolicyFile = "/etc/vexa-client/readiness";
// Names a stricter policy for one run ("screen_tools=block,displays=block"): it can raise an
// item's action, never lower it, so a student setting it gains nothing.
inline constexpr const char* kReadinessPolicyVariable = "VEXA_READINESS_POLICY";

// The school's readiness policy from where the preset server address comes from: on Windows the
// MSI's properties, kept as values beside the address in HKLM; elsewhere `file`. Says its source.
ReadinessPolicy readMachineReadinessPolicy(const QString& file = QString::fromLatin1(kReadinessPolicyFile));
// Raises `policy` to what `text` ("item=action,...") names; lowering is ignored (kept as a problem).
void applyStricterPolicy(ReadinessPolicy& policy, const QString& text);

// Is this PC fit for an exam: checks it when asked (the exam list, "Mulai") and watches it while an
// exam runs, reporting each outcome and each change to the exam server with this run's readiness id.
class ReadinessService : public QObject {
    Q_OBJECT
public:
    ReadinessService(ApiClient& api, std::unique_ptr<ReadinessSources> sources, ReadinessPolicy policy,
                     QObject* parent = nullptr);
    ~ReadinessService() override;

    const ReadinessPolicy& policy() const { return _policy; }
    const QString& readinessId() const { return _id; }

    // Gathers and decides now (a few milliseconds); the outcome is also kept as last().
    ReadinessOutcome check();
    const ReadinessOutcome& last() const { return _last; }

    // Sends the outcome as a diagnostic event; `context` says where it was taken ("exam_start").
    QCoro::Task<bool> report(ReadinessOutcome outcome, QString context, qint64 quizId, qint64 studentId);

    // While an exam runs: checks every interval and reports each change at once; the changes that
    // matter (a signal appearing on an item set to warn or block) are counted and emitted.
    void startWatch(qint64 quizId, qint64 studentId);
    void stopWatch();
    bool watching() const { return _watch.isActive(); }
    int changeCount() const { return _changes; }
    void setWatchInterval(std::chrono::milliseconds interval);
    // One round of the watch now (the timer calls it).
    void watchOnce();

Q_SIGNALS:
    // A change that matters during the exam: the items with what appeared, and the new outcome.
    void alarmed(const QStringList& appeared);
    // Any new outcome (from check() or the watch).
    void outcomeChanged();

private:
    ApiClient& _api;
    std::unique_ptr<ReadinessSources> _sources;
    ReadinessPolicy _policy;
    ScreenToolList _tools;
    QString _id;
    ReadinessOutcome _last;
    QTimer _watch;
    qint64 _quizId = 0;
    qint64 _studentId = 0;
    int _changes = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace vexa
