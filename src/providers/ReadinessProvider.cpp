#include "providers/ReadinessProvider.h"

#include "base/ReadinessTexts.h"
#include "services/Detached.h"
#include "services/readiness/ReadinessService.h"

#include <algorithm>

namespace vexa {

namespace {

QString evidenceOf(const ReadinessFinding& finding)
{
    QStringList parts;
    for (const ReadinessSignal& signal : finding.signals)
        parts << (finding.item == ReadinessItem::screenTools ? signal.evidence
                                                             : signal.name + QStringLiteral(": ") + signal.evidence);
    return parts.join(QStringLiteral("; "));
}

QString foundText(const ReadinessFinding& finding)
{
    namespace t = texts::readiness;
    const QString evidence = evidenceOf(finding);
    switch (finding.item) {
    case ReadinessItem::virtualMachine:
        return t::virtualMachine.arg(evidence);
    case ReadinessItem::remoteSession:
        return t::remoteSession.arg(evidence);
    case ReadinessItem::screenTools:
        return t::screenTools.arg(evidence);
    case ReadinessItem::displays:
        return t::displays.arg(finding.signals.front().evidence.section(QLatin1Char(':'), 0, 0));
    case ReadinessItem::captureDevice:
        break;
    }
    return t::captureDevice.arg(evidence);
}

QString whatToDo(ReadinessItem item)
{
    namespace t = texts::readiness;
    switch (item) {
    case ReadinessItem::virtualMachine:
        return t::virtualMachineDo;
    case ReadinessItem::remoteSession:
        return t::remoteSessionDo;
    case ReadinessItem::screenTools:
        return t::screenToolsDo;
    case ReadinessItem::displays:
        return t::displaysDo;
    case ReadinessItem::captureDevice:
        break;
    }
    return t::captureDeviceDo;
}

} // namespace

ReadinessProvider::ReadinessProvider(ReadinessService& service, QObject* parent)
    : QObject(parent)
    , _service(service)
{
    connect(&_service, &ReadinessService::outcomeChanged, this, &ReadinessProvider::changed);
    connect(&_service, &ReadinessService::alarmed, this, [this](const QStringList& appeared) {
        // Only what appeared, one finding per item: "item/signal/evidence".
        std::vector<ReadinessFinding> found;
        for (const QString& key : appeared) {
            const auto item = readinessItemFromKey(key.section(QLatin1Char('/'), 0, 0));
            if (!item)
                continue;
            auto it =
                std::find_if(found.begin(), found.end(), [&](const ReadinessFinding& f) { return f.item == *item; });
            if (it == found.end()) {
                found.push_back(ReadinessFinding{*item, {}});
                it = found.end() - 1;
            }
            it->signals.push_back({key.section(QLatin1Char('/'), 1, 1), key.section(QLatin1Char('/'), 2), true});
        }
        QStringList texts;
        for (const ReadinessFinding& finding : found)
            texts << foundText(finding);
        Q_EMIT alarm(texts::readiness::alarm.arg(texts.join(QLatin1Char(' ')), _service.readinessId()));
    });
}

ReadinessView ReadinessProvider::viewOf(const ReadinessOutcome& outcome)
{
    ReadinessView view;
    view.id = outcome.readinessId;
    if (outcome.verdicts.empty())
        return view;
    view.level = outcome.blocked()  ? ReadinessView::Level::block
                 : outcome.warned() ? ReadinessView::Level::warn
                                    : ReadinessView::Level::ready;
    view.title = view.level == ReadinessView::Level::block  ? texts::readiness::blockedTitle
                 : view.level == ReadinessView::Level::warn ? texts::readiness::warnTitle
                                                            : texts::readiness::ready;
    QStringList summary;
    // What blocks first: the reason the student must act on leads.
    for (const ReadinessAction wanted : {ReadinessAction::block, ReadinessAction::warn})
        for (const ReadinessVerdict* verdict : outcome.shown())
            if (verdict->action == wanted) {
                const QString found = foundText(verdict->finding);
                const QString line = found + QLatin1Char(' ') + whatToDo(verdict->finding.item);
                view.lines << (view.level == ReadinessView::Level::block && wanted == ReadinessAction::warn
                                   ? texts::readiness::alsoWarn.arg(line)
                                   : line);
                summary << found;
            }
    view.summary = summary.join(QLatin1Char(' '));
    return view;
}

ReadinessView ReadinessProvider::view() const
{
    return viewOf(_service.last());
}

QString ReadinessProvider::readinessId() const
{
    return _service.readinessId();
}

ReadinessView ReadinessProvider::refresh()
{
    return viewOf(_service.check());
}

ReadinessView ReadinessProvider::checkBeforeStart(qint64 quizId, qint64 studentId)
{
    const ReadinessOutcome outcome = _service.check();
    startDetached(
        [](ReadinessService& service, ReadinessOutcome outcome, qint64 quizId, qint64 studentId) -> QCoro::Task<> {
            co_await service.report(std::move(outcome), QStringLiteral("exam_start"), quizId, studentId);
        }(_service, outcome, quizId, studentId),
        "[ReadinessProvider] report");
    return viewOf(outcome);
}

void ReadinessProvider::startWatch(qint64 quizId, qint64 studentId)
{
    _service.startWatch(quizId, studentId);
}

void ReadinessProvider::stopWatch()
{
    _service.stopWatch();
}

int ReadinessProvider::changeCount() const
{
    return _service.changeCount();
}

} // namespace vexa
