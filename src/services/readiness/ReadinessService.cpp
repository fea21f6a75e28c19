/*
 * Runs the readiness check with this machine's policy, reports the result through the ApiClient
 * and repeats the check on a timer to report what changed. The policy comes from the registry on
 * Windows or a file elsewhere, and an environment variable may then make it stricter but not
 * milder. check() keeps each outcome in _last, and watchOnce compares the next one with it, so any
 * check made in between moves the baseline. Reports carry one id for the life of the service,
 * which ties them together.
 */
#include "services/readiness/ReadinessService.h"

#include "base/ServerPreset.h"
#include "services/ApiClient.h"
#include "services/Detached.h"
#include "services/DiagnosticEvents.h"
#include "services/readiness/ReadinessSources.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSettings>

#include <nlohmann/json.hpp>

#include <set>

namespace vexa {

namespace {

using Json = nlohmann::ordered_json;

// Yields UTF-8, the encoding the JSON library expects of its strings.
std::string s(const QString& text)
{
    return text.toStdString();
}

Json signalJson(const ReadinessSignal& signal)
{
    return Json{{"name", s(signal.name)}, {"evidence", s(signal.evidence)}, {"firm", signal.firm}};
}

// Fine items are listed too, with an empty signal array, so a report shows everything that was
// checked.
Json outcomeJson(const ReadinessOutcome& outcome)
{
    Json items = Json::array();
    for (const ReadinessVerdict& v : outcome.verdicts) {
        Json signals = Json::array();
        for (const ReadinessSignal& signal : v.finding.signals)
            signals.push_back(signalJson(signal));
        items.push_back(Json{{"item", s(readinessItemKey(v.finding.item))},
                             {"fine", v.finding.fine()},
                             {"action", s(readinessActionKey(v.action))},
                             {"signals", std::move(signals)}});
    }
    return items;
}

std::string verdictOf(const ReadinessOutcome& outcome)
{
    return outcome.blocked() ? "block" : outcome.warned() ? "warn" : "ready";
}

// Each signal of an outcome as "item/name/evidence", to tell what came and went.
std::set<QString> signalKeys(const ReadinessOutcome& outcome)
{
    // Evidence is part of the key, so a signal whose evidence changes counts as one gone and one
    // appeared: a third display turns "2: ..." into "3: ..." and yields both.
    std::set<QString> keys;
    for (const ReadinessVerdict& v : outcome.verdicts)
        for (const ReadinessSignal& signal : v.finding.signals)
            keys.insert(readinessItemKey(v.finding.item) + QLatin1Char('/') + signal.name + QLatin1Char('/') +
                        signal.evidence);
    return keys;
}

} // namespace

// Never fails: with no settings at all the defaults hold, and the source text says so.
ReadinessPolicy readMachineReadinessPolicy(const QString& file)
{
    ReadinessPolicy policy;
#ifdef Q_OS_WIN
    (void)file;
    // Names the 64-bit view of the registry, so a 32-bit build reads the same values as a 64-bit
    // one.
    const QSettings machine(QString::fromLatin1(kServerPresetRegistryKey), QSettings::Registry64Format);
    // Two names lead to "screen_tools": one is meant for the action, the other for extra programs.
    // ReadinessPolicy::apply tells them apart by the value.
    static const std::pair<const char*, const char*> values[] = {
        {"ReadinessVirtualMachine", "virtual_machine"}, {"ReadinessRemoteSession", "remote_session"},
        {"ReadinessScreenTools", "screen_tools"},       {"ReadinessDisplays", "displays"},
        {"ReadinessCaptureDevice", "capture_device"},   {"ScreenTools", "screen_tools"},
        {"ProctorCodeHash", "proctor_code_hash"},
    };
    bool any = false;
    for (const auto& [name, key] : values) {
        const QString value = machine.value(QString::fromLatin1(name)).toString().trimmed();
        // A missing value reads as empty too, and the default then stands.
        if (value.isEmpty())
            continue;
        any = true;
        policy.apply(QString::fromLatin1(key), value);
    }
    policy.source = any ? QStringLiteral("registry %1").arg(QString::fromLatin1(kServerPresetRegistryKey))
                        : QStringLiteral("default (no readiness values under %1)")
                              .arg(QString::fromLatin1(kServerPresetRegistryKey));
#else
    QFile settings(file);
    if (settings.open(QIODevice::ReadOnly)) {
        // Reads at most 64 KiB; anything beyond that is ignored.
        policy =
            ReadinessPolicy::fromText(QString::fromUtf8(settings.read(64 * 1024)), QStringLiteral("file %1").arg(file));
    } else {
        policy.source = QStringLiteral("default (no %1)").arg(file);
    }
#endif
    // Has to come last, because "stricter" is measured against what the machine's settings have
    // already set.
    const QString stricter = qEnvironmentVariable(kReadinessPolicyVariable);
    if (!stricter.isEmpty()) {
        applyStricterPolicy(policy, stricter);
        policy.source += QStringLiteral(", stricter by %1").arg(QString::fromLatin1(kReadinessPolicyVariable));
    }
    return policy;
}

// Takes "item=action" parts separated by commas. With the default policy,
// "displays=block,screen_tools=log" raises displays from warn to block, while the second part is
// refused and noted, as log is below warn. A part without "=" has no action and is noted as well.
void applyStricterPolicy(ReadinessPolicy& policy, const QString& text)
{
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto item = readinessItemFromKey(part.section(QLatin1Char('='), 0, 0).trimmed());
        const auto action = readinessActionFromKey(part.section(QLatin1Char('='), 1));
        if (!item || !action) {
            policy.problems << QStringLiteral("%1: %2").arg(QString::fromLatin1(kReadinessPolicyVariable), part);
            continue;
        }
        // Relies on the enum's order, log < warn < block. An equal action changes nothing and is
        // not noted.
        if (*action > policy.actionFor(*item))
            policy.actions[*item] = *action;
        else if (*action < policy.actionFor(*item))
            policy.problems << QStringLiteral("%1: %2 would lower the school's setting, ignored")
                                   .arg(QString::fromLatin1(kReadinessPolicyVariable), part);
    }
}

ReadinessService::ReadinessService(ApiClient& api, std::unique_ptr<ReadinessSources> sources, ReadinessPolicy policy,
                                   QObject* parent)
    : QObject(parent)
    , _api(api)
    , _sources(std::move(sources))
    , _policy(std::move(policy))
    , _tools(ScreenToolList::builtIn())
    , _id(newReadinessId())
{
    // Added after the built-in list so that the school's entries win where both name the same
    // program.
    _tools.add(_policy.extraTools);
    qInfo().noquote() << "[ReadinessService] policy from" << _policy.source << "| id" << _id;
    for (const QString& problem : _policy.problems)
        qWarning().noquote() << "[ReadinessService] policy setting not understood:" << problem;
    // Only sets the interval; nothing is watched until startWatch.
    _watch.setInterval(std::chrono::milliseconds(3000));
    connect(&_watch, &QTimer::timeout, this, &ReadinessService::watchOnce);
}

ReadinessService::~ReadinessService()
{
    *_alive = false;
}

ReadinessOutcome ReadinessService::check()
{
    ReadinessOutcome outcome = decideReadiness(evaluateReadiness(_sources->gather(), _tools), _policy);
    outcome.readinessId = _id;
    outcome.checkedAtMs = QDateTime::currentMSecsSinceEpoch();
    // Stored before the signal goes out, so a slot that asks for the last outcome sees this one.
    _last = outcome;
    Q_EMIT outcomeChanged();
    return outcome;
}

// Takes its arguments by value because the coroutine can be suspended while the caller goes on,
// and references might then outlive what they refer to.
QCoro::Task<bool> ReadinessService::report(ReadinessOutcome outcome, QString context, qint64 quizId, qint64 studentId)
{
    Json details{{"readiness_id", s(outcome.readinessId)},
                 {"context", s(context)},
                 {"quiz_id", quizId},
                 {"student_id", studentId},
                 {"outcome", verdictOf(outcome)},
                 {"policy_source", s(outcome.policySource)},
                 {"items", outcomeJson(outcome)}};
    co_return co_await _api.sendDiagnosticLog(QString::fromLatin1(diag::kReadinessCheck), std::move(details));
}

void ReadinessService::startWatch(qint64 quizId, qint64 studentId)
{
    _quizId = quizId;
    _studentId = studentId;
    _changes = 0;
    // The watch needs a baseline: against an empty outcome, the first tick would report every
    // signal already present as new. An earlier check is reused, so a change since then shows up
    // on the first tick.
    if (_last.verdicts.empty())
        check();
    _watch.start();
}

// Keeps _last, so a watch started again later also reports what changed in the pause.
void ReadinessService::stopWatch()
{
    _watch.stop();
}

void ReadinessService::setWatchInterval(std::chrono::milliseconds interval)
{
    _watch.setInterval(interval);
}

void ReadinessService::watchOnce()
{
    // Copied before check(), which overwrites _last.
    const ReadinessOutcome before = _last;
    const ReadinessOutcome now = check();
    const std::set<QString> was = signalKeys(before);
    const std::set<QString> is = signalKeys(now);
    // The usual case: nothing changed, so nothing is logged or sent.
    if (was == is)
        return;
    QStringList appeared, gone, alarming;
    for (const QString& key : is)
        if (!was.count(key))
            appeared << key;
    for (const QString& key : was)
        if (!is.count(key))
            gone << key;
    // Only new signals can raise an alarm, and only where the item's action is warn or block;
    // those that went away are just reported. The item is read back from the key's first field, as
    // evidence may itself contain a "/".
    for (const QString& key : appeared) {
        const auto item = readinessItemFromKey(key.section(QLatin1Char('/'), 0, 0));
        const ReadinessVerdict* verdict = item ? now.verdict(*item) : nullptr;
        if (verdict && verdict->action != ReadinessAction::log)
            alarming << key;
    }
    // Counts ticks, not signals: three programs that appear within one interval add one. A change
    // in log-only items is sent with the count unchanged.
    if (!alarming.isEmpty())
        ++_changes;
    qWarning().noquote() << "[ReadinessService] change during the exam:" << appeared.join(QStringLiteral(", "))
                         << (gone.isEmpty() ? QString() : QStringLiteral("gone: ") + gone.join(QStringLiteral(", ")));
    Json appearedJson = Json::array(), goneJson = Json::array();
    for (const QString& key : appeared)
        appearedJson.push_back(s(key));
    for (const QString& key : gone)
        goneJson.push_back(s(key));
    Json details{
        {"readiness_id", s(now.readinessId)}, {"context", "exam_watch"},   {"quiz_id", _quizId},
        {"student_id", _studentId},           {"outcome", verdictOf(now)}, {"appeared", std::move(appearedJson)},
        {"gone", std::move(goneJson)},        {"change_count", _changes},  {"policy_source", s(now.policySource)},
        {"items", outcomeJson(now)}};
    // At once, not waited for: the watch goes on meanwhile.
    auto send = [](ApiClient& api, Json details) -> QCoro::Task<> {
        co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kReadinessChange), std::move(details));
    };
    // The lambda captures nothing because it is gone once this method returns, while its coroutine
    // may still be waiting. What it needs is passed as parameters, which are kept with the
    // coroutine; the ApiClient goes by reference and must outlive the send.
    startDetached(send(_api, std::move(details)), "[ReadinessService] report change");
    if (!alarming.isEmpty())
        Q_EMIT alarmed(alarming);
}

} // namespace vexa
