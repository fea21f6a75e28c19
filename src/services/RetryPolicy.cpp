#include "services/RetryPolicy.h"

#include <QRandomGenerator>
#include <algorithm>

namespace vexa {

std::chrono::milliseconds RetryPolicy::delayBefore(int n) const
{
    auto backoff = first;
    for (int i = 1; i < n && backoff < cap; ++i)
        backoff *= 2;
    return jittered(std::min(backoff, cap), 0.5);
}

std::chrono::milliseconds jittered(std::chrono::milliseconds period, double spread)
{
    const double factor = 1.0 - spread + 2.0 * spread * QRandomGenerator::global()->generateDouble();
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(period.count()) * factor));
}

} // namespace vexa
