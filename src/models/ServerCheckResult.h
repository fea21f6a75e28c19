#pragma once

#include <QString>

namespace vexa {

// Outcome of probing a server address: whether a Lumora server answered, and what to show.
struct ServerCheckResult {
    bool success = false;
    QString message;
};

} // namespace vexa
