#pragma once

#include <chrono>

namespace vexa {

// How a request the server could not take now is tried again: a doubling wait from `first` up to
// `cap`, each spread at random over half to one and a half of itself so that a lab whose PCs failed
// at the same second does not come back in step, and no new try once `budget` would be passed (a
// submission then goes "pending" while the grace time for its answers still runs).
struct RetryPolicy {
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds cap{8000};
    std::chrono::milliseconds budget{30000};

    // The wait before retry `n` (1, 2, ...).
    std::chrono::milliseconds delayBefore(int n) const;
};

// `period` spread at random over [period * (1 - spread), period * (1 + spread)).
std::chrono::milliseconds jittered(std::chrono::milliseconds period, double spread);

} // namespace vexa
