// One durable setting write plus its read, as ApiClient::updateBaseUrl and initBaseUrl do them,
// with the database's journal mode and synchronous level; compare with bench_fsync.
#include "services/db/AppDatabase.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QCoro::Task<> writeAndRead(vexa::AppDatabase& db, QString value, bool& ok)
{
    co_await db.setSetting(QStringLiteral("server_base_url"), value);
    ok = co_await db.getSetting(QStringLiteral("server_base_url")) == value;
}

void BM_SetThenGetSetting(benchmark::State& state)
{
    QTemporaryDir dir;
    vexa::AppDatabase db(dir.path());
    int i = 0;
    for (auto _ : state) {
        bool ok = false;
        auto task = writeAndRead(db, QStringLiteral("http://10.0.0.%1:8000/api/vexa").arg(++i % 250), ok);
        if (!ok) {
            state.SkipWithError("write or read failed");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_SetThenGetSetting)->UseRealTime();
