// One record reader per program (chosen by the VEXA_FUZZ_<READER> definition). Any JSON input must
// either read or fail with a TypeError, and a record that reads must come back unchanged through
// its stored form, as text, the way the cache keeps it.

#include "models/Exam.h"
#include "models/ExamAttempt.h"
#include "models/ExamResult.h"
#include "models/Question.h"
#include "models/Student.h"
#include "models/TypeError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using Json = nlohmann::ordered_json;

template <typename Record, typename Read>
void expectRoundTrip(const Record& record, Read read)
{
    const Record back = read(Json::parse(record.toJson().dump()));
    if (!(back == record)) {
        std::fprintf(stderr, "round trip changed the record:\n%s\n", record.toJson().dump().c_str());
        std::abort();
    }
}

void fuzz(const Json& json)
{
#if defined(VEXA_FUZZ_STUDENT)
    expectRoundTrip(vexa::Student::fromJson(json), vexa::Student::fromJson);
#elif defined(VEXA_FUZZ_EXAM)
    expectRoundTrip(vexa::Exam::fromJson(json), vexa::Exam::fromJson);
#elif defined(VEXA_FUZZ_QUESTION)
    expectRoundTrip(vexa::Question::fromJson(json), vexa::Question::fromJson);
#elif defined(VEXA_FUZZ_ATTEMPT_MULAI)
    expectRoundTrip(vexa::ExamAttempt::fromMulaiResponse(json), vexa::ExamAttempt::fromStoredJson);
#elif defined(VEXA_FUZZ_ATTEMPT_STORED)
    expectRoundTrip(vexa::ExamAttempt::fromStoredJson(json), vexa::ExamAttempt::fromStoredJson);
#elif defined(VEXA_FUZZ_ATTEMPT_STATUS)
    // A status reply either merges or fails without touching the attempt.
    static const vexa::ExamAttempt start =
        vexa::ExamAttempt::fromMulaiResponse(Json::parse(R"({"kuis": {"id": 1}, "server_time": "2026-03-02T10:00:00Z",
                        "deadline_at": "2026-03-02T11:00:00Z", "questions": [{"id": 1}]})"));
    vexa::ExamAttempt attempt = start;
    try {
        attempt.applyStatusSync(json);
    } catch (const vexa::TypeError&) {
        if (!(attempt == start))
            std::abort();
        return;
    }
    expectRoundTrip(attempt, vexa::ExamAttempt::fromStoredJson);
    (void)attempt.remaining();
#elif defined(VEXA_FUZZ_RESULT)
    expectRoundTrip(vexa::ExamResult::fromJson(json), vexa::ExamResult::fromJson);
#else
#error "choose a reader with VEXA_FUZZ_<READER>"
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    try {
        fuzz(json);
    } catch (const vexa::TypeError&) {
        // A clear refusal is a correct answer to malformed input.
    }
    return 0;
}
