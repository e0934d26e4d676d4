// Spotting a 100-term vocabulary in CTC rows 1,025 wide (80 ms frames) for 1 and 60 minutes of speech, and BK-tree
// lookups over the CMUdict words beside a linear scan of the same words in the same run. The "minutes" rate shows
// whether the cost per minute stays flat as recordings grow; "peakBeyondRowsMB" is the resident peak while spotting
// above what the rows themselves hold, beside "oneTermTablesMB", the largest term's tables.
#include "engine/foundation/StringUtils.hpp"
#include "engine/vocabulary/BKTree.hpp"
#include "engine/vocabulary/CtcKeywordSpotter.hpp"

#include <benchmark/benchmark.h>

#include "ProcessStatus.hpp"

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using lumora::bench::resetPeakResident;
using lumora::bench::statusKilobytes;

using velquor::CtcDPAlgorithm;
using velquor::CtcKeywordSpotter;
using velquor::CustomVocabularyContext;
using velquor::CustomVocabularyTerm;

// One column for each id from 0 to 1023, plus the blank in the last column, 1024. Random term ids
// stop at 1023, so a term can't contain the blank.
constexpr std::size_t width = 1025;
constexpr std::int64_t blankId = 1024;
// 60 s divided by the 0.08 s frame passed to the spotter gives 750; the two must change together.
constexpr std::size_t framesPerMinute = 750;
constexpr std::size_t termCount = 100;

// Terms of 3 to 6 random ids.
CustomVocabularyContext vocabulary()
{
    // The fixed seed gives the 1-minute and 60-minute runs the same terms.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> id(0, 1023);
    std::uniform_int_distribution<std::size_t> length(3, 6);
    CustomVocabularyContext context;
    for (std::size_t t = 0; t < termCount; ++t) {
        std::vector<std::int64_t> ids(length(random));
        for (auto& value : ids) {
            value = id(random);
        }
        context.terms.emplace_back(
            "term" + std::to_string(t), std::nullopt, std::nullopt, std::nullopt, std::move(ids));
    }
    return context;
}

// Mostly blank frames with random speech; every 4 s one term of the vocabulary is said.
CtcDPAlgorithm::Rows rows(std::size_t minutes, CustomVocabularyContext const& context)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-20.0f, -8.0f);
    // Sixty minutes make 45,000 rows of 1,025 floats, about 176 MB, so the caller moves them
    // rather than copying.
    CtcDPAlgorithm::Rows result(minutes * framesPerMinute, std::vector<float>(width));
    for (auto& row : result) {
        for (auto& value : row) {
            value = noise(random);
        }
        // The noise stays below -8, so blank leads each row until a term's id is written at -0.3.
        row[blankId] = -0.5f;
    }
    std::size_t term = 0;
    // Fifty frames are 4 s. The longest term has 6 ids, the last at frame + 10, so the bound keeps
    // every write inside the rows. One minute holds 15 terms, starting at frames 20 to 720; sixty
    // minutes hold 900, each term nine times.
    for (std::size_t frame = 20; frame + 10 < result.size(); frame += 50) {
        auto const& ids = *context.terms[term++ % termCount].ctcTokenIds();
        for (std::size_t k = 0; k < ids.size(); ++k) {
            // Ids take every second frame, leaving a blank-led frame between them, which CTC needs
            // to tell a repeated id from one held longer.
            result[frame + 2 * k][static_cast<std::size_t>(ids[k])] = -0.3f;
        }
    }
    return result;
}

void BM_SpotVocabulary(benchmark::State& state)
{
    auto const minutes = static_cast<std::size_t>(state.range(0));
    auto const context = vocabulary();
    auto logProbs = rows(minutes, context);
    CtcKeywordSpotter const spotter({}, blankId);
    std::size_t detections = 0;
    std::int64_t peakBeyondRows = 0;
    for (auto _ : state) {
        // Resident size is read with the rows already allocated, so subtracting it from the peak
        // leaves what spotting adds.
        auto const before = statusKilobytes("VmRSS");
        resetPeakResident();
        auto result = spotter.spotKeywordsFromLogProbs(std::move(logProbs), 0.08, context, -6.0f);
        peakBeyondRows = std::max(peakBeyondRows, statusKilobytes("VmHWM") - before);
        detections = result.detections.size();
        // The rows were moved into the call; taking them back gives the next iteration its input
        // and keeps the size read by the counters below.
        logProbs = std::move(result.logProbs);
    }
    // Minutes times iterations over elapsed time: equal rates for both arguments mean cost grows
    // linearly with length.
    state.counters["minutes"]
        = benchmark::Counter(static_cast<double>(minutes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["detections"] = static_cast<double>(detections);
    state.counters["peakBeyondRowsMB"] = static_cast<double>(peakBeyondRows) / 1024.0;
    // 6 is the longest length vocabulary() can draw.
    state.counters["oneTermTablesMB"]
        = static_cast<double>(CtcDPAlgorithm::tableBytes(logProbs.size(), 6)) / (1024.0 * 1024.0);
    state.counters["rowsMB"] = static_cast<double>(logProbs.size() * width * sizeof(float)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SpotVocabulary)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond)->MinTime(2.0);

std::vector<std::string> const& cmudictWords()
{
    // Read once and shared by both lookups. If the file can't be opened, the list is empty.
    static std::vector<std::string> const words = [] {
        std::vector<std::string> result;
        std::ifstream dictionary("/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict");
        std::string line;
        while (std::getline(dictionary, line)) {
            auto word = line.substr(0, line.find(' '));
            // Entries with a parenthesis are alternative pronunciations, such as "word(2)", and
            // would repeat a spelling.
            if (word.find('(') == std::string::npos) {
                result.push_back(std::move(word));
            }
        }
        return result;
    }();
    return words;
}

// Misspellings of dictionary words, one edit each.
std::vector<std::string> const queries { "abandonned", "recieve", "pronounciation", "definately", "seperate", "occured",
    "untill", "wierd", "tommorow", "goverment" };

void BM_BKTreeSearch(benchmark::State& state)
{
    std::vector<CustomVocabularyTerm> terms;
    for (auto const& word : cmudictWords()) {
        terms.emplace_back(word);
    }
    // Built before the loop, so only searches are timed.
    velquor::BKTree const tree(terms);
    std::size_t found = 0;
    for (auto _ : state) {
        for (auto const& query : queries) {
            found += tree.search(query, state.range(0)).size();
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["words"] = static_cast<double>(terms.size());
    state.counters["queries"]
        = benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BKTreeSearch)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_LinearScan(benchmark::State& state)
{
    auto const& words = cmudictWords();
    std::size_t found = 0;
    for (auto _ : state) {
        for (auto const& query : queries) {
            for (auto const& word : words) {
                // Adds 1 per word within the limit. At 1, "occured" matches "occurred" by one
                // insertion, while "recieve" is two substitutions from "receive" and doesn't
                // count.
                found += velquor::StringUtils::levenshteinDistance(query, word) <= state.range(0);
            }
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["queries"]
        = benchmark::Counter(static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate);
}
// Compare with the tree's row for the same argument, 1.
BENCHMARK(BM_LinearScan)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
