// The punctuation commit layer over an hour of partial transcripts (10 a second), beside a straightforward layer over
// code points that builds the same updates in the same run: the cost of the first minute and of the hour's last minute
// (its committed text an hour long). Typical: prose whose sentences end in a mark, one run-on sentence of about 2,000
// characters in each cycle; worst: no mark at all and words with combining accents, the ghost growing to 2,000
// characters before an end of utterance commits it. Each partial is the uncommitted part only (the last ghost text
// and a new word), and the loop runs the executor after each, so the quiet-period timers are started and cancelled as
// in use. The minutes are timed in the thread's CPU time. Also the tokenizer's decode of an hour's ids beside a plain
// concatenation of the same pieces.
#include "BenchFolder.hpp"
#include "KeptHeapPages.hpp"
#include "engine/asr/streaming/PunctuationCommitLayer.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"

#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using velquor::CommitLayerUpdate;
using velquor::CommitReason;

constexpr int partialsPerMinute = 600;

// The words a speaker says, one per partial.
class Speech {
public:
    explicit Speech(bool worst)
        : worst_(worst)
    {
    }

    std::string next()
    {
        static std::vector<std::string> const plain { "the", "price", "of", "coffee", "went", "up", "again", "today",
            "and", "nobody", "seemed", "to", "mind", "very", "much", "at", "all" };
        static std::vector<std::string> const accented { "cafe\u0301", "e\u0301le\u0300ve", "nai\u0308ve",
            "pre\u0301vu", "fac\u0327ade", "re\u0301sume\u0301", "cre\u0300me", "bru\u0302le\u0301e" };
        static constexpr int sentenceWords[] { 8, 15, 4, 30, 12, 330 };
        auto const& words = worst_ ? accented : plain;
        auto word = words[static_cast<std::size_t>(count_++) % words.size()];
        if (!worst_ && ++inSentence_ == sentenceWords[sentence_ % std::size(sentenceWords)]) {
            word += sentence_ % 3 == 1 ? "," : ".";
            inSentence_ = 0;
            ++sentence_;
        }
        return word;
    }

private:
    bool worst_;
    int count_ = 0;
    int inSentence_ = 0;
    int sentence_ = 0;
};

// A layer as a client drives it: partials of the uncommitted hypothesis, an end of utterance when the worst case's
// ghost has grown to 2,000 characters.
template <typename Layer>
void speak(Layer& layer, Speech& speech, std::string& uncommitted, int partials, bool worst)
{
    for (int i = 0; i < partials; ++i) {
        if (!uncommitted.empty()) {
            uncommitted += ' ';
        }
        uncommitted += speech.next();
        auto update = layer.partial(uncommitted);
        uncommitted = update.ghostText();
        if (worst && uncommitted.size() >= 2000) {
            update = layer.endOfUtterance();
            uncommitted = update.ghostText();
        }
        benchmark::DoNotOptimize(update);
    }
}

// The shipped layer, each operation awaited on the calling thread, the executor run after it.
class ShippedLayer {
public:
    ShippedLayer()
        : layer_(velquor::PunctuationCommitLayer::create(main_, 0.8, { ".", ",", "?", "!" }, true))
    {
    }

    CommitLayerUpdate partial(std::string const& text)
    {
        auto update = lumora::syncWait(layer_->processPartialText(text));
        main_.runUntilIdle();
        return update;
    }
    CommitLayerUpdate endOfUtterance()
    {
        auto update = lumora::syncWait(layer_->processEOU());
        main_.runUntilIdle();
        return update;
    }

private:
    lumora::ManualClock clock_;
    lumora::MainExecutor main_ { clock_ };
    std::shared_ptr<velquor::PunctuationCommitLayer> layer_;
};

// The same updates built over code points: one scalar is one character, marks compared by scalar.
class CodePointLayer {
public:
    CommitLayerUpdate partial(std::string const& text)
    {
        std::vector<std::pair<UChar32, std::size_t>> scalars; // scalar, byte offset
        auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
        auto const length = static_cast<int32_t>(text.size());
        for (int32_t at = 0; at < length;) {
            auto const start = static_cast<std::size_t>(at);
            UChar32 c = 0;
            U8_NEXT(bytes, at, length, c);
            scalars.emplace_back(c, start);
        }
        auto offsetOf = [&](std::size_t index) { return index < scalars.size() ? scalars[index].second : text.size(); };
        for (auto i = scalars.size(); i-- > 0;) {
            if (!marks_.contains(scalars[i].first)) {
                continue;
            }
            auto g = i + 1;
            while (g < scalars.size() && u_isUWhiteSpace(scalars[g].first)) {
                ++g;
            }
            committed_.append(text, 0, offsetOf(g));
            if (g == scalars.size() && g == i + 1) {
                committed_ += ' ';
            }
            ghost_.assign(text, offsetOf(g));
            auto const mark = text.substr(scalars[i].second, offsetOf(i + 1) - scalars[i].second);
            return CommitLayerUpdate(
                committed_, ghost_, committed_ + ghost_, CommitReason::punctuation(mark), clock_.now());
        }
        ghost_ = text;
        return CommitLayerUpdate(committed_, ghost_, committed_ + ghost_, std::nullopt, clock_.now());
    }

    CommitLayerUpdate endOfUtterance()
    {
        if (!ghost_.empty()) {
            if (!committed_.empty() && !std::isspace(static_cast<unsigned char>(committed_.back()))) {
                committed_ += ' ';
            }
            committed_ += ghost_;
            ghost_.clear();
        }
        return CommitLayerUpdate(committed_, ghost_, committed_, CommitReason::endOfUtterance(), clock_.now());
    }

private:
    std::unordered_set<UChar32> const marks_ { '.', ',', '?', '!' };
    lumora::ManualClock clock_;
    std::string committed_;
    std::string ghost_;
};

// CPU time of the calling thread: the machine is shared, and a wall clock would count the time others take.
double threadSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Whether both layers build the same updates over the first two minutes.
bool sameUpdates(bool worst)
{
    ShippedLayer shipped;
    CodePointLayer plain;
    Speech speech(worst);
    std::string uncommitted;
    for (int i = 0; i < 2 * partialsPerMinute; ++i) {
        uncommitted += (uncommitted.empty() ? "" : " ") + speech.next();
        auto a = shipped.partial(uncommitted);
        auto b = plain.partial(uncommitted);
        if (worst && a.ghostText().size() >= 2000) {
            a = shipped.endOfUtterance();
            b = plain.endOfUtterance();
        }
        if (a.committedText() != b.committedText() || a.ghostText() != b.ghostText()
            || a.lastCommitReason() != b.lastCommitReason()) {
            return false;
        }
        uncommitted = a.ghostText();
    }
    return true;
}

// One iteration: a layer that has heard `minutesBefore` minutes (untimed), then one more minute, timed.
template <typename Layer>
void minuteOfPartials(benchmark::State& state, bool worst)
{
    auto const minutesBefore = static_cast<int>(state.range(0));
    if (!sameUpdates(worst)) {
        state.SkipWithError("the two layers build different updates");
        return;
    }
    for (auto _ : state) {
        Layer layer;
        Speech speech(worst);
        std::string uncommitted;
        speak(layer, speech, uncommitted, minutesBefore * partialsPerMinute, worst);
        auto const start = threadSeconds();
        speak(layer, speech, uncommitted, partialsPerMinute, worst);
        state.SetIterationTime(threadSeconds() - start);
    }
    state.counters["partials"] = benchmark::Counter(partialsPerMinute, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TypicalPartials(benchmark::State& state) { minuteOfPartials<ShippedLayer>(state, false); }
void BM_TypicalPartialsOverCodePoints(benchmark::State& state) { minuteOfPartials<CodePointLayer>(state, false); }
void BM_WorstPartials(benchmark::State& state) { minuteOfPartials<ShippedLayer>(state, true); }
void BM_WorstPartialsOverCodePoints(benchmark::State& state) { minuteOfPartials<CodePointLayer>(state, true); }

// The first minute, and the last minute of the hour.
BENCHMARK(BM_TypicalPartials)->Arg(0)->Arg(59)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(BM_TypicalPartialsOverCodePoints)
    ->Arg(0)
    ->Arg(59)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(5);
BENCHMARK(BM_WorstPartials)->Arg(0)->Arg(59)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(BM_WorstPartialsOverCodePoints)
    ->Arg(0)
    ->Arg(59)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(5);

// An hour of ids (15 tokens a second) over a vocabulary of 1,024 pieces, a third of them word starts.
struct HourOfIds {
    std::shared_ptr<velquor::Tokenizer const> tokenizer;
    std::vector<std::int64_t> ids;

    HourOfIds()
    {
        auto const folder = lumora::bench::makeBenchFolder();
        {
            std::ofstream vocab(folder / "vocab.json");
            vocab << "{";
            for (int id = 0; id < 1024; ++id) {
                vocab << (id ? "," : "") << '"' << id << "\": \"" << (id % 3 == 0 ? "\u2581" : "") << "p" << id << '"';
            }
            vocab << "}";
        }
        tokenizer = velquor::Tokenizer::load(folder / "vocab.json");
        std::filesystem::remove_all(folder);
        std::mt19937 random(7);
        std::uniform_int_distribution<std::int64_t> pick(0, 1023);
        ids.resize(15 * 3600);
        for (auto& id : ids) {
            id = pick(random);
        }
    }
};

HourOfIds const& hourOfIds()
{
    static HourOfIds const hour;
    return hour;
}

void BM_DecodeHourOfIds(benchmark::State& state)
{
    auto const& hour = hourOfIds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(hour.tokenizer->decode(hour.ids));
    }
}

// The pieces of the same ids joined as they are, nothing replaced or trimmed.
void BM_ConcatenateHourOfPieces(benchmark::State& state)
{
    auto const& hour = hourOfIds();
    auto const& pieces = hour.tokenizer->vocabulary();
    for (auto _ : state) {
        std::string text;
        for (auto const id : hour.ids) {
            if (auto const found = pieces.find(id); found != pieces.end()) {
                text += found->second;
            }
        }
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(BM_DecodeHourOfIds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConcatenateHourOfPieces)->Unit(benchmark::kMicrosecond);

} // namespace
