// What one durable small write costs on this machine: the floor for any durable database write.
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

static void BM_WriteAndFsync(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("fsync.bin")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    char page[4096] = {};
    for (auto _ : state) {
        if (::pwrite(fd, page, sizeof page, 0) != static_cast<ssize_t>(sizeof page) || ::fsync(fd) != 0) {
            state.SkipWithError("write or fsync failed");
            break;
        }
    }
    ::close(fd);
}
BENCHMARK(BM_WriteAndFsync)->UseRealTime();
