// The attempt cache with a 200-question exam: toJson + encrypt + write (synchronous, fsync'd WAL),
// and read + decrypt + fromStoredJson, on a real database file.

#include "models/ExamAttempt.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "services/db/AppDatabase.h"
#include "services/db/CryptoHelper.h"
#include "services/security/SecureStorageService.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The content depends on the index alone, so two calls with the same count build equal attempts.
// Ids run from 1 while order runs from 0, and quizId is fixed at 1, the exam that
// BM_LoadAttempt200 asks for.
vexa::ExamAttempt attemptWith(int questions)
{
    vexa::ExamAttempt a;
    a.quizId = 1;
    a.title = QStringLiteral("Penilaian Akhir Semester");
    a.examToken = QStringLiteral("exam-token-0123456789abcdef");
    for (int i = 0; i < questions; ++i) {
        vexa::Question q;
        q.id = i + 1;
        q.questionText = QStringLiteral("Soal nomor %1: bacalah teks berikut dengan saksama lalu pilih jawaban "
                                        "yang paling tepat menurut isi bacaan di atas.")
                             .arg(i + 1);
        q.typeLabel = QStringLiteral("Pilihan Ganda");
        q.imageUrl = QStringLiteral("http://lumora.local/media/soal-%1.png").arg(i + 1);
        for (const char* option : {"Pilihan pertama", "Pilihan kedua", "Pilihan ketiga", "Pilihan keempat"}) {
            q.options.push_back(QString::fromLatin1(option));
            q.optionsDetail.push_back({QString::fromLatin1(option), std::nullopt});
        }
        q.points = 2.5;
        q.order = i;
        // Answers cycle through the four options pushed above: question id 6 has i = 5 and 5 % 4 =
        // 1, so it gets "Pilihan kedua". The divisor has to match the number of options.
        q.yourAnswer = q.options[size_t(i % 4)];
        a.questions.push_back(std::move(q));
    }
    return a;
}

// Members are built in the order declared: dir must exist before db takes its path, and storage
// before crypto is built on it.
struct Cache {
    QTemporaryDir dir;
    vexa::AppDatabase db{dir.path()};
    vexa::SecureStorageService storage{std::make_shared<vexa::MemorySecureStore>()};
    vexa::CryptoHelper crypto{storage};
    Cache() { db.setCryptoHelper(&crypto); }
};

Cache& cache()
{
    static Cache c;
    return c;
}

void BM_SaveAttempt200(benchmark::State& state)
{
    const vexa::ExamAttempt attempt = attemptWith(200);
    for (auto _ : state)
        QCoro::waitFor(cache().db.saveAttempt(7, attempt));
}
BENCHMARK(BM_SaveAttempt200)->Unit(benchmark::kMillisecond);

void BM_LoadAttempt200(benchmark::State& state)
{
    // Saved here, outside the timed loop, so that this benchmark also works when a filter runs it
    // alone.
    QCoro::waitFor(cache().db.saveAttempt(7, attemptWith(200)));
    for (auto _ : state) {
        // The argument order is the reverse of saveAttempt: exam 1 comes first, then student 7.
        auto loaded = QCoro::waitFor(cache().db.loadAttempt(1, 7));
        if (!loaded || loaded->questions.size() != 200)
            state.SkipWithError("attempt did not come back");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadAttempt200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, because QCoro::waitFor spins a Qt event loop while a
    // task is unfinished.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
