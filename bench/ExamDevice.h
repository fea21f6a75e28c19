/*
 * Builds a self-contained exam client for a benchmark, and the exam data to run on it. A Device
 * joins a folder, a store and a plugin registry into one Core through buildCore, then exposes that
 * core's services as references, so benchmark and session work on the same objects. Callers save
 * an attempt from attemptOf into the device's database before they start the exam on it.
 */
#pragma once

// One device of the exam benchmarks: its own data folder and in-memory secure store, and the
// program's core built over them by the composition root.

#include "app/CompositionRoot.h"
#include "plugins/PluginRegistry.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "providers/ExamSessionProvider.h"
#include "services/AnswerService.h"
#include "services/ApiClient.h"
#include "services/ExamStatusService.h"
#include "services/ExamSyncService.h"
#include "services/ResultSyncService.h"
#include "services/ViolationService.h"
#include "services/db/AppDatabase.h"
#include "services/db/CryptoHelper.h"
#include "services/security/FullscreenGuard.h"
#include "services/security/SecureStorageService.h"

#include <QTemporaryDir>

namespace vexa {

// Drives one countdown tick directly.
class ExamSessionProviderProbe {
public:
    static void tick(ExamSessionProvider& p) { p._tick(); }
};

namespace bench {

// Periods long enough that no timer of a running exam fires during a measurement.
inline SessionTimings quietTimings()
{
    const auto hour = std::chrono::hours(1);
    return {hour, hour, hour, hour};
}

inline std::unique_ptr<Core> buildCore(PluginRegistry& plugins, SecureStore* store, const QString& folder)
{
    plugins.add<SecureStore>(store);
    CoreSettings settings{folder};
    settings.sessionTimings = quietTimings();
    return std::make_unique<Core>(plugins, settings);
}

struct Device {
    QTemporaryDir dir;
    MemorySecureStore store;
    PluginRegistry plugins;
    // Uses the three members above, so they must stay declared before it; destruction runs in
    // reverse, so the core goes before its store and folder. The references below point into it
    // and must come after.
    std::unique_ptr<Core> core = buildCore(plugins, &store, dir.path());
    SecureStorageService& storage = core->secureStorage();
    AppDatabase& db = core->database();
    ApiClient& api = core->api();
    AnswerService& answers = core->answers();
    ExamStatusService& status = core->status();
    ExamSyncService& sync = core->sync();
    ResultSyncService& results = core->results();
    ViolationService& violations = core->violations();

    ExamSessionProvider::Services sessionServices()
    {
        return {sync, answers, status, violations, results, db, api, core->fullscreen()};
    }
};

inline ExamAttempt attemptOf(int questions)
{
    ExamAttempt a;
    a.quizId = 1;
    a.examToken = QStringLiteral("token");
    // Taken from the clock at the call: 3000 ticks of one second use 50 minutes of it, so the exam
    // stays open.
    a.deadlineAt = Timestamp::now() + std::chrono::hours(2);
    for (int i = 0; i < questions; ++i) {
        Question q;
        // Ids run from 1000 without gaps: 200 questions give 1000 to 1199, the range the answer
        // benchmarks write to.
        q.id = 1000 + i;
        q.questionText = QStringLiteral("Soal nomor %1 dengan teks yang cukup panjang untuk layar").arg(i);
        q.questionType = QStringLiteral("multiple_choice");
        q.options = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
        q.yourAnswer = QStringLiteral("B");
        a.questions.push_back(std::move(q));
    }
    return a;
}

} // namespace bench
} // namespace vexa
