#include "services/ViolationService.h"

#include "base/SignalWait.h"
#include "models/Timestamp.h"
#include "services/AnswerService.h"
#include "services/ApiClient.h"
#include "services/Detached.h"
#include "services/DiagnosticDetails.h"
#include "services/DiagnosticEvents.h"
#include "services/ExamStatusService.h"
#include "services/HttpTypes.h"
#include "services/db/AppDatabase.h"
#include "services/db/DbTimestamp.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>

namespace vexa {

namespace {

// One thing to report: a held violation (by its sequence) or a row nobody here holds.
struct Item {
    QString occurredAt;
    std::optional<quint64> held;
    std::optional<QueuedViolation> row;
};

QString describe(const std::exception_ptr& error)
{
    return diag::describeException(error);
}

// The server will never take this row as it is; any other failure may pass later.
bool finalRefusal(const HttpError& error)
{
    if (error.kind() != HttpErrorKind::BadResponse)
        return false;
    const int status = error.status();
    return status == 400 || status == 413 || status == 422;
}

QCoro::Task<> sendRefusal(ApiClient& api, nlohmann::ordered_json details)
{
    co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kViolationRefused), std::move(details));
}

} // namespace

ViolationService::ViolationService(ExamStatusService& status, AppDatabase& database, ApiClient& api, QObject* parent)
    : QObject(parent)
    , _status(status)
    , _database(database)
    , _api(api)
{
    _retry.setSingleShot(true);
    connect(&_retry, &QTimer::timeout, this, &ViolationService::retryHeld);
}

ViolationService::~ViolationService()
{
    *_alive = false;
}

void ViolationService::record(qint64 studentId, qint64 quizId, QString examToken, QString type, QDateTime at)
{
    const quint64 seq = ++_seq;
    Held held;
    held.exam = {studentId, quizId};
    held.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    held.examToken = std::move(examToken);
    held.type = std::move(type);
    held.occurredAt = dbTimestamp(at);
    _held.emplace(seq, std::move(held));
    startDetached(write(seq), "[ViolationService] write");
}

QCoro::Task<> ViolationService::write(quint64 seq)
{
    auto found = _held.find(seq);
    if (found == _held.end() || found->second.writing || found->second.rowId)
        co_return;
    if (found->second.reported || found->second.refused) {
        // Done with before it reached the disk: there is nothing to keep.
        _held.erase(found);
        updateHealth();
        co_return;
    }
    Held& held = found->second;
    held.writing = true;
    QueuedViolation row;
    row.studentId = held.exam.first;
    row.quizId = held.exam.second;
    row.type = held.type;
    row.occurredAt = held.occurredAt;
    row.localKey = held.key;
    if (!held.examToken.isEmpty())
        row.examToken = held.examToken;

    const std::shared_ptr<bool> alive = _alive;
    std::exception_ptr error;
    qint64 rowId = 0;
    try {
        rowId = co_await _database.queueViolation(std::move(row));
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return;
    found = _held.find(seq);
    if (found == _held.end())
        co_return;
    found->second.writing = false;
    if (error) {
        found->second.writeFailed = true;
        _writeFailure = describe(error);
        _writeFailureKind = AnswerService::failureKind(error);
        qWarning().noquote() << QStringLiteral(
                                    "[ViolationService] violation of exam %1 held in memory, not written: %2")
                                    .arg(found->second.exam.second)
                                    .arg(_writeFailure);
        updateHealth();
        scheduleRetry();
        co_return;
    }
    found->second.writeFailed = false;
    found->second.rowId = rowId;
    updateHealth();
    if (found->second.reported || found->second.refused)
        co_await settleHeld(seq);
}

QCoro::Task<> ViolationService::settleHeld(quint64 seq)
{
    auto found = _held.find(seq);
    // A write under way settles it when it ends.
    if (found == _held.end() || found->second.writing)
        co_return;
    const Held held = found->second;
    if (held.rowId) {
        const std::shared_ptr<bool> alive = _alive;
        try {
            if (held.refused)
                co_await _database.setViolationAside(*held.rowId, held.refused->first, held.refused->second);
            else
                co_await _database.clearViolation(*held.rowId);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[ViolationService] queued violation %1 not updated: %2")
                                        .arg(*held.rowId)
                                        .arg(describe(std::current_exception()));
            if (!*alive)
                co_return;
            // Removed at the next round instead; a refused row is refused again then.
            if (!held.refused)
                _reportedRows.insert(*held.rowId);
        }
        if (!*alive)
            co_return;
    }
    _held.erase(seq);
    updateHealth();
}

QCoro::Task<bool> ViolationService::report(qint64 studentId, qint64 quizId, std::optional<QString> examToken)
{
    const Exam exam{studentId, quizId};
    const std::shared_ptr<bool> alive = _alive;
    Flight& flight = _flights[exam];
    if (flight.running) {
        // Joins the running report, which goes round once more for what came since it read.
        flight.again = true;
        const quint64 before = flight.finished;
        for (;;) {
            const auto ended = co_await waitForSignal(this, &ViolationService::reportEnded);
            if (!ended || !*alive)
                co_return false;
            const Flight& now = _flights[exam];
            if (now.finished != before)
                co_return now.clean;
        }
    }
    flight.running = true;
    bool clean = false;
    do {
        _flights[exam].again = false;
        clean = co_await round(exam, examToken);
        if (!*alive)
            co_return false;
    } while (_flights[exam].again);
    Flight& done = _flights[exam];
    done.running = false;
    done.clean = clean;
    ++done.finished;
    if (!clean)
        scheduleRetry();
    Q_EMIT reportEnded();
    co_return clean;
}

QCoro::Task<bool> ViolationService::round(Exam exam, std::optional<QString> examToken)
{
    const std::shared_ptr<bool> alive = _alive;
    // Writes that failed are tried again: the disk may be back.
    std::vector<quint64> again;
    std::optional<QString> heldToken;
    for (const auto& [seq, held] : _held) {
        if (held.exam != exam)
            continue;
        if (held.writeFailed && !held.writing)
            again.push_back(seq);
        if (!held.examToken.isEmpty())
            heldToken = held.examToken;
    }
    for (const quint64 seq : again)
        startDetached(write(seq), "[ViolationService] write again");
    if (!examToken || examToken->isEmpty())
        examToken = heldToken;

    std::vector<QueuedViolation> rows;
    try {
        rows = co_await _database.pendingViolations(exam.first, exam.second);
    } catch (...) {
        // What is held here still goes.
        qWarning().noquote() << QStringLiteral("[ViolationService] queued violations of exam %1 unreadable: %2")
                                    .arg(exam.second)
                                    .arg(describe(std::current_exception()));
    }
    if (!*alive)
        co_return false;

    std::map<QString, quint64> heldByKey;
    for (const auto& [seq, held] : _held)
        if (held.exam == exam)
            heldByKey.emplace(held.key, seq);

    std::vector<Item> items;
    for (QueuedViolation& row : rows) {
        if (_reportedRows.count(row.id)) {
            try {
                co_await _database.clearViolation(row.id);
                if (!*alive)
                    co_return false;
                _reportedRows.erase(row.id);
            } catch (...) {
                if (!*alive)
                    co_return false;
            }
            continue;
        }
        if (!row.localKey.isEmpty()) {
            const auto held = heldByKey.find(row.localKey);
            if (held != heldByKey.end()) {
                // The same violation as one held here: it goes (or went) from memory.
                auto it = _held.find(held->second);
                if (it != _held.end() && !it->second.rowId)
                    it->second.rowId = row.id;
                continue;
            }
        }
        items.push_back({row.occurredAt, std::nullopt, std::move(row)});
    }
    for (const auto& [seq, held] : _held)
        if (held.exam == exam && !held.reported && !held.refused)
            items.push_back({held.occurredAt, seq, std::nullopt});
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.occurredAt < b.occurredAt; });

    bool clean = true;
    for (const Item& item : items) {
        QString type;
        std::optional<QString> token;
        std::optional<qint64> rowId;
        if (item.held) {
            const auto it = _held.find(*item.held);
            if (it == _held.end() || it->second.reported || it->second.refused)
                continue;
            type = it->second.type;
            if (!it->second.examToken.isEmpty())
                token = it->second.examToken;
        } else {
            type = item.row->type;
            token = item.row->examToken;
            rowId = item.row->id;
        }
        if (!token || token->isEmpty())
            token = examToken;
        if (!token || token->isEmpty()) {
            clean = false; // waits for a caller that knows the attempt's token
            continue;
        }
        const std::optional<Timestamp> at = Timestamp::parse(item.occurredAt.toStdString());
        if (!at) {
            co_await setAside(exam, item.held, rowId, type, item.occurredAt, 0,
                              QStringLiteral("occurred_at unreadable"));
            if (!*alive)
                co_return false;
            continue;
        }
        std::optional<std::pair<int, QString>> refusal;
        bool stopped = false;
        try {
            co_await _status.reportViolation(exam.second, *token, type, *at);
        } catch (const HttpError& error) {
            if (finalRefusal(error)) {
                refusal = std::make_pair(error.status(), error.serverMessage().value_or(error.message()));
            } else {
                // The server is away or does not take this exam's reports now: the rest waits too.
                qInfo().noquote() << QStringLiteral("[ViolationService] report of exam %1 stopped: %2")
                                         .arg(exam.second)
                                         .arg(error.message());
                stopped = true;
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[ViolationService] report of exam %1 stopped: %2")
                                        .arg(exam.second)
                                        .arg(describe(std::current_exception()));
            stopped = true;
        }
        if (!*alive)
            co_return false;
        if (stopped) {
            clean = false;
            break;
        }
        if (refusal) {
            co_await setAside(exam, item.held, rowId, type, item.occurredAt, refusal->first, refusal->second);
            if (!*alive)
                co_return false;
            continue;
        }
        if (!*alive)
            co_return false;
        if (item.held) {
            const auto it = _held.find(*item.held);
            if (it != _held.end()) {
                it->second.reported = true;
                co_await settleHeld(*item.held);
            }
        } else {
            try {
                co_await _database.clearViolation(*rowId);
            } catch (...) {
                if (*alive)
                    _reportedRows.insert(*rowId);
            }
        }
        if (!*alive)
            co_return false;
        qInfo().noquote() << QStringLiteral("[ViolationService] violation %1 of exam %2 at %3 reported")
                                 .arg(type)
                                 .arg(exam.second)
                                 .arg(item.occurredAt);
    }
    co_return clean;
}

QCoro::Task<> ViolationService::setAside(Exam exam, std::optional<quint64> held, std::optional<qint64> rowId,
                                         QString type, QString occurredAt, int status, QString reason)
{
    qWarning().noquote() << QStringLiteral("[ViolationService] violation %1 of exam %2 at %3 refused (%4): set aside")
                                .arg(type)
                                .arg(exam.second)
                                .arg(occurredAt)
                                .arg(status);
    nlohmann::ordered_json details = {{"quiz_id", exam.second},     {"student_id", exam.first},
                                      {"type", type.toStdString()}, {"occurred_at", occurredAt.toStdString()},
                                      {"status", status},           {"reason", reason.toStdString()}};
    startDetached(sendRefusal(_api, std::move(details)), "[ViolationService] refusal report");
    if (held) {
        const auto it = _held.find(*held);
        if (it != _held.end()) {
            it->second.refused = std::make_pair(status, reason);
            co_await settleHeld(*held);
        }
        co_return;
    }
    try {
        co_await _database.setViolationAside(*rowId, status, reason);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ViolationService] refused violation %1 not set aside: %2")
                                    .arg(*rowId)
                                    .arg(describe(std::current_exception()));
    }
}

std::vector<qint64> ViolationService::heldQuizIds(qint64 studentId) const
{
    std::vector<qint64> out;
    for (const auto& [seq, held] : _held)
        if (held.exam.first == studentId && !held.reported && !held.refused &&
            std::find(out.begin(), out.end(), held.exam.second) == out.end())
            out.push_back(held.exam.second);
    return out;
}

int ViolationService::heldCount(qint64 studentId, qint64 quizId) const
{
    return static_cast<int>(std::count_if(_held.begin(), _held.end(), [&](const auto& entry) {
        return entry.second.exam == Exam{studentId, quizId} && !entry.second.reported && !entry.second.refused;
    }));
}

bool ViolationService::writesFailing() const
{
    return _failing;
}

bool ViolationService::quiet() const
{
    return std::none_of(_flights.begin(), _flights.end(), [](const auto& f) { return f.second.running; });
}

void ViolationService::updateHealth()
{
    const bool failing = std::any_of(_held.begin(), _held.end(), [](const auto& entry) {
        return entry.second.writeFailed && !entry.second.reported && !entry.second.refused;
    });
    if (failing == _failing)
        return;
    _failing = failing;
    qInfo().noquote() << (failing ? QStringLiteral("[ViolationService] violations are not being written here")
                                  : QStringLiteral("[ViolationService] every held violation is written"));
    Q_EMIT healthChanged();
}

void ViolationService::scheduleRetry()
{
    if (_retryInterval.count() <= 0 || _retry.isActive())
        return;
    // Spread over a lab: forty PCs that lost the server together do not come back in step.
    const auto jitter = std::chrono::milliseconds(
        QRandomGenerator::global()->bounded(static_cast<int>(std::max<qint64>(1, _retryInterval.count() / 3))));
    _retry.start(_retryInterval + jitter);
}

void ViolationService::retryHeld()
{
    std::set<Exam> exams;
    for (const auto& [seq, held] : _held)
        if (!held.reported && !held.refused)
            exams.insert(held.exam);
    for (const Exam& exam : exams)
        startDetached(
            [](ViolationService* self, Exam e) -> QCoro::Task<> {
                co_await self->report(e.first, e.second, {});
            }(this, exam),
            "[ViolationService] retry");
}

} // namespace vexa
