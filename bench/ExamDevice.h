#pragma once

// One device of the exam benchmarks: its own data folder, in-memory secure store and services.

#include "plugins/secure_storage/MemorySecureStore.h"
#include "providers/ExamSessionProvider.h"
#include "services/AnswerService.h"
#include "services/ApiClient.h"
#include "services/ExamStatusService.h"
#include "services/ExamSyncService.h"
#include "services/ResultSyncService.h"
#include "services/db/AppDatabase.h"
#include "services/db/CryptoHelper.h"
#include "services/security/SecureStorageService.h"

#include <QTemporaryDir>

namespace vexa {

// Drives one countdown tick directly.
class ExamSessionProviderProbe {
public:
    static void tick(ExamSessionProvider& p) { p._tick(); }
};

namespace bench {

struct Device {
    QTemporaryDir dir;
    SecureStorageService storage{std::make_shared<MemorySecureStore>()};
    AppDatabase db{dir.path()};
    CryptoHelper crypto{storage};
    ApiClient api{db, storage};
    AnswerService answers{api, db};
    ExamStatusService status{api};
    ExamSyncService sync{api, db};
    ResultSyncService results{api, db, answers, status};
    Device() { db.setCryptoHelper(&crypto); }
};

inline ExamAttempt attemptOf(int questions)
{
    ExamAttempt a;
    a.quizId = 1;
    a.examToken = QStringLiteral("token");
    a.deadlineAt = Timestamp::now() + std::chrono::hours(2);
    for (int i = 0; i < questions; ++i) {
        Question q;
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
