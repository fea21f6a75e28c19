#pragma once

#include "ApiError.h"

#include <cstdint>
#include <optional>

namespace vexa::server {

// How strictly the server closes an attempt. The defaults take answers at any time before the
// submission and answer a repeated submission with the stored result.
struct ExamRules {
    // Seconds after the deadline during which answers are still taken; none: no limit.
    std::optional<std::int64_t> answerGraceSeconds;
    // A repeated submission gets 409 instead of the stored result.
    bool repeatedSubmitConflict = false;

    static ExamRules fromJson(const Json& body); // ApiError 422 for a malformed body
    Json toJson() const;
};

} // namespace vexa::server
