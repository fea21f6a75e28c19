/*
 * Runs storage work on one background thread, fed from two stores under a single mutex: a queue of
 * jobs and a map with one waiting write per question. post() and writeAnswer() fill them and wake
 * the loop in run(), which commits the due answers as one batch first and otherwise takes one job
 * per pass. Outcomes of answer writes return as queued calls on the home object. Both stop() and
 * the destructor make waiting writes due at once, so that the interval does not hold up closing.
 */
#include "services/db/StorageWorker.h"

#include <QDebug>

namespace vexa {

StorageStoppedError::StorageStoppedError()
    : std::runtime_error("Penyimpanan lokal sudah ditutup")
{
}

StorageWorker::StorageWorker(std::chrono::milliseconds interval, AnswerCommit commit)
    : _interval(interval)
    , _commit(std::move(commit))
    , _home(std::make_unique<QObject>())
{
    // Started last, because run() uses the mutex, the maps and the commit function straight away.
    _thread = std::thread([this] { run(); });
}

StorageWorker::~StorageWorker()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        forceAllLocked();
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
    // The thread is gone: nothing posts to the home object any more.
}

void StorageWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(_mutex);
        if (_stopping) {
            // Refused on the storage thread's terms: the job itself reports the error it would
            // have met, without touching the file.
            throw StorageStoppedError();
        }
        // run() takes due answers before jobs, so forcing them here is what lets this job see
        // every write handed over before it.
        forceAllLocked();
        _jobs.push_back(std::move(job));
    }
    _wake.notify_all();
}

void StorageWorker::writeAnswer(AnswerWrite write, Settled settled, bool urgent)
{
    {
        std::lock_guard lock(_mutex);
        if (_stopping) {
            // A refusal is also reported through the event loop, so `settled` does not run inside
            // the caller's own call.
            std::exception_ptr error = std::make_exception_ptr(StorageStoppedError());
            QMetaObject::invokeMethod(
                _home.get(), [settled = std::move(settled), error] { settled(error); }, Qt::QueuedConnection);
            return;
        }
        const AnswerKey key = write.key;
        auto found = _answers.find(key);
        if (found != _answers.end()) {
            // The newer text replaces the older one but the due time stays, so steady typing
            // cannot postpone the write. The callbacks add up and later share one outcome.
            found->second.write = std::move(write);
            found->second.settled.push_back(std::move(settled));
            found->second.forced = found->second.forced || urgent;
        } else {
            const Clock::time_point now = Clock::now();
            // With an interval of 1000 ms and a last start at 5000, a write at 5300 is due at
            // 6000; one at 6400 is due at once, as is a question's first write.
            Clock::time_point due = now;
            if (auto last = _lastStart.find(key); last != _lastStart.end())
                due = std::max(now, last->second + _interval);
            Waiting waiting{std::move(write), {}, due, urgent};
            waiting.settled.push_back(std::move(settled));
            _answers.emplace(key, std::move(waiting));
        }
    }
    _wake.notify_all();
}

void StorageWorker::forceAllLocked()
{
    for (auto& [key, waiting] : _answers)
        waiting.forced = true;
}

bool StorageWorker::drain(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_mutex);
    forceAllLocked();
    _wake.notify_all();
    // _busy has to be tested too: work leaves its container before it runs, so empty containers
    // alone do not mean idle.
    return _idle.wait_for(lock, timeout, [this] { return _jobs.empty() && _answers.empty() && !_busy; });
}

bool StorageWorker::stop(std::chrono::milliseconds timeout)
{
    const bool drained = drain(timeout);
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (drained) {
        if (_thread.joinable())
            _thread.join();
    } else {
        // A disk that holds the last commit longer than the program may wait: the thread finishes
        // on its own while the process ends. Only the application's worker, which lives for the
        // whole process, is stopped this way.
        qWarning().noquote()
            << QStringLiteral("[AppDatabase] storage still busy after %1 ms at the end").arg(qint64(timeout.count()));
        if (_thread.joinable())
            _thread.detach();
    }
    return drained;
}

int StorageWorker::answerCommits() const
{
    std::lock_guard lock(_mutex);
    return _answerCommits;
}

void StorageWorker::deliver(std::function<void()> fn) const
{
    // Counted before the call is queued, and run() delivers before it clears _busy, so quiet()
    // sees no gap between the two.
    ++_undelivered;
    // Runs only while _home, and so this worker, exists.
    QMetaObject::invokeMethod(
        _home.get(),
        [this, fn = std::move(fn)] {
            --_undelivered;
            fn();
        },
        Qt::QueuedConnection);
}

bool StorageWorker::quiet() const
{
    std::lock_guard lock(_mutex);
    return _jobs.empty() && _answers.empty() && !_busy && _undelivered == 0;
}

void StorageWorker::run()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        const Clock::time_point now = Clock::now();
        // Answers first: every write due now (or made due by later work) goes in one transaction.
        std::vector<AnswerWrite> batch;
        std::vector<Settled> settled;
        std::optional<Clock::time_point> nextDue;
        for (auto it = _answers.begin(); it != _answers.end();) {
            if (it->second.forced || it->second.due <= now) {
                // The interval counts from the start of the commit, whether or not that commit
                // succeeds.
                _lastStart[it->first] = now;
                batch.push_back(std::move(it->second.write));
                for (Settled& s : it->second.settled)
                    settled.push_back(std::move(s));
                it = _answers.erase(it);
            } else {
                if (!nextDue || it->second.due < *nextDue)
                    nextDue = it->second.due;
                ++it;
            }
        }
        if (!batch.empty()) {
            _busy = true;
            // Released during the disk work so that callers can go on queueing; a new write for a
            // question in this batch gets a fresh entry.
            lock.unlock();
            std::exception_ptr error;
            try {
                _commit(batch);
            } catch (...) {
                error = std::current_exception();
            }
            // The batch is one transaction, so each callback gets the same result.
            for (Settled& s : settled)
                deliver([s = std::move(s), error] { s(error); });
            lock.lock();
            _busy = false;
            if (!error)
                ++_answerCommits;
            continue;
        }
        if (!_jobs.empty()) {
            std::function<void()> job = std::move(_jobs.front());
            _jobs.pop_front();
            _busy = true;
            lock.unlock();
            job(); // a job catches its own errors (StorageCall hands them back)
            lock.lock();
            _busy = false;
            continue;
        }
        // Reached with no job queued and no write due; a write still waiting keeps the thread
        // alive until its turn.
        if (_stopping && _answers.empty())
            break;
        // Writes may still be waiting for their interval here; drain() checks its own condition
        // again after this wake-up.
        _idle.notify_all();
        if (nextDue)
            _wake.wait_until(lock, *nextDue);
        else
            _wake.wait(lock);
    }
    _idle.notify_all();
}

} // namespace vexa
