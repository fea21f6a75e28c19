// Reading the exam catalogue: 1,000 entries as the server sends them, from the reply's text.

#include "models/Exam.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The entries mix the value kinds Exam::fromJson has to read: plain numbers, numbers sent as text
// ("90", "75.5"), nulls and timestamps. Every third entry, from i = 0, is graded with a score of
// 81.25 and the others carry a null score, so 1,000 entries hold 334 graded ones.
std::string catalogueText(int entries)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < entries; ++i) {
        list.push_back({{"id", i + 1},
                        {"quiz_type", "ujian"},
                        {"preferred_report_group", nullptr},
                        {"title", "Penilaian Akhir Semester " + std::to_string(i)},
                        {"description", "Kerjakan dengan jujur."},
                        {"subject", "Matematika"},
                        {"quiz_date", "2026-03-02T07:30:00.000000Z"},
                        {"duration_minutes", "90"},
                        {"max_score", 100},
                        {"passing_score", "75.5"},
                        {"status", "active"},
                        {"question_count", 40},
                        {"my_status", i % 3 == 0 ? "graded" : "not_started"},
                        {"my_score", i % 3 == 0 ? nlohmann::ordered_json(81.25) : nlohmann::ordered_json()},
                        {"started_at", "2026-03-02T07:31:12.123456"}});
    }
    return list.dump();
}

void BM_ReadExamCatalogue(benchmark::State& state)
{
    // Built once before the timed loop, so producing the text is not part of the result.
    const std::string text = catalogueText(int(state.range(0)));
    for (auto _ : state) {
        const auto list = nlohmann::ordered_json::parse(text);
        // Made anew in each pass: its allocation and the freeing of the exams count towards the
        // time.
        std::vector<vexa::Exam> exams;
        exams.reserve(list.size());
        for (const auto& entry : list)
            exams.push_back(vexa::Exam::fromJson(entry));
        benchmark::DoNotOptimize(exams.data());
    }
    // Lets the report show entries per second: 10 passes over 1,000 entries count as 10,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadExamCatalogue)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
