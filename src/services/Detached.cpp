#include "services/Detached.h"

#include <QDebug>
#include <exception>

namespace vexa {

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, const char* what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qWarning().noquote()
            << QStringLiteral("[%1] unhandled error: %2").arg(QString::fromUtf8(what), QString::fromUtf8(e.what()));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[%1] unhandled error").arg(QString::fromUtf8(what));
    }
}
} // namespace

void startDetached(QCoro::Task<> task, const char* what)
{
    // The wrapper's frame owns `task`; it lives until the task ends.
    guarded(std::move(task), what);
}

} // namespace vexa
