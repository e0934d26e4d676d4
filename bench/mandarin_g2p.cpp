// The Mandarin grapheme-to-phoneme pipeline over the real pinyin dictionary and jieba tables, in the same run:
// - Without the polyphone model: "ns_per_char" of 1 MB of the fixture's sentences beside 10 KB ("of_small", the goal
//   1.2 or less), and the worst case, one long run without any dictionary word, so every character goes through the
//   HMM (10 KB and 1 MB).
// - With the polyphone model, a random-weight encoder of real width (768 wide over 512 tokens, 2 layers, the
//   catalogue's labels; tests/engine/make_g2pw_model.py --encoder): `phonemize` of fixture sentences beside the
//   runtime's own C API calls for the very same predictions (one per decided polyphone, on the same token lists),
//   timed sentence by sentence in alternation; "of_runtime" is ours over the runtime's, the goal 1.05 or less.
// Under load, run with --benchmark_repetitions=3 and compare the medians.
#include <benchmark/benchmark.h>

#include "RuntimeApi.hpp"

#include "engine/MandarinTestData.hpp"
#include "engine/tts/mandarin/MandarinG2P.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace {

using velquor::MandarinG2P;
using velquor::test::MandarinTestData;
using Clock = std::chrono::steady_clock;

std::string fixtureText()
{
    std::string out;
    for (auto const& sentence : MandarinTestData::sentences())
        out += sentence + "\n";
    return out;
}

std::string repeated(std::string const& unit, std::size_t bytes)
{
    std::string out;
    while (out.size() + unit.size() <= bytes)
        out += unit;
    return out;
}

// A character of the fixture whose repetitions form no dictionary word: a run of it is cut by the HMM alone.
std::string wordlessCharacter(velquor::MandarinPinyinDict const& dict)
{
    auto const text = fixtureText();
    lumora::text::CharacterView const chars(text);
    for (std::size_t i = 0; i < chars.count(); ++i) {
        std::string const c(chars[i]);
        if (static_cast<unsigned char>(c.front()) < 0x80 || !MandarinG2P::looksLikeHanzi(c))
            continue;
        std::string run = c;
        bool word = false;
        for (std::int64_t m = 2; m <= dict.maxPhraseCharCount() && !word; ++m) {
            run += c;
            word = dict.phrases().contains(run);
        }
        if (!word)
            return c;
    }
    throw std::runtime_error("no wordless character");
}

void characterCost(benchmark::State& state, bool wordless)
{
    auto const& data = MandarinTestData::shared();
    MandarinG2P const g2p(data.dict(), data.hmm(), nullptr);
    auto const unit = wordless ? wordlessCharacter(*data.dict()) : fixtureText();
    auto const small = repeated(unit, 10'000);
    auto const large = repeated(unit, 1'000'000);
    auto const perChar
        = [](std::string const& text) { return static_cast<double>(lumora::text::CharacterView(text).count()); };
    // The small text many times per iteration, so both sides time about the same amount of work.
    double smallSeconds = 0;
    double largeSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(lumora::syncWait(g2p.phonemize(small)));
        smallSeconds += std::chrono::duration<double>(Clock::now() - start).count() / 100;
        start = Clock::now();
        benchmark::DoNotOptimize(lumora::syncWait(g2p.phonemize(large)));
        largeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    auto const iterations = static_cast<double>(state.iterations());
    auto const smallNs = smallSeconds / iterations / perChar(small) * 1e9;
    auto const largeNs = largeSeconds / iterations / perChar(large) * 1e9;
    state.counters["ns_per_char_10KB"] = smallNs;
    state.counters["ns_per_char_1MB"] = largeNs;
    state.counters["of_small"] = largeNs / smallNs;
}

void fixtureSentences(benchmark::State& state) { characterCost(state, false); }
void oneRunWithoutWords(benchmark::State& state) { characterCost(state, true); }

// Records what the pipeline asks of the model, so the runtime side makes the very same predictions.
class RecordingG2pw : public velquor::MandarinG2pwModel {
public:
    using MandarinG2pwModel::MandarinG2pwModel;

    lumora::Task<std::vector<float>> predictLogits(std::vector<std::int32_t> inputIds,
        std::vector<std::int32_t> attentionMask, std::vector<std::int32_t> tokenTypeIds,
        std::int64_t targetPosition) const override
    {
        if (recording)
            calls.push_back({ inputIds, attentionMask, tokenTypeIds, static_cast<std::int32_t>(targetPosition) });
        return MandarinG2pwModel::predictLogits(
            std::move(inputIds), std::move(attentionMask), std::move(tokenTypeIds), targetPosition);
    }

    struct Call {
        std::vector<std::int32_t> ids;
        std::vector<std::int32_t> mask;
        std::vector<std::int32_t> types;
        std::int32_t position;
    };
    mutable bool recording = false;
    mutable std::vector<Call> calls;
};

void withPolyphoneModel(benchmark::State& state)
{
    auto const& data = MandarinTestData::shared();
    lumora::test::TemporaryFolder const work("mandarin-g2pw-encoder");
    auto const folder = work.path();
    MandarinTestData::run("/usr/bin/python3 " + MandarinTestData::script("make_g2pw_model.py") + " --encoder '"
        + folder.string() + "' '" + data.polyphones().string() + "' '" + MandarinTestData::sentencesFile().string()
        + "'");
    auto const model = std::make_shared<RecordingG2pw>(lumora::coreml::MLModel::load(folder / "g2pw.mlmodelc"),
        velquor::MandarinBertTokenizer::load(folder / "vocab.txt"),
        velquor::MandarinPolyphoneCatalog::load(folder / "POLYPHONIC_CHARS.txt"));
    MandarinG2P const g2p(data.dict(), data.hmm(), model);

    // Sentences with at least one decided polyphone, and the calls each makes.
    std::vector<std::string> sentences;
    std::vector<std::vector<RecordingG2pw::Call>> calls;
    for (auto const& sentence : MandarinTestData::sentences()) {
        model->calls.clear();
        model->recording = true;
        lumora::syncWait(g2p.phonemize(sentence));
        model->recording = false;
        if (!model->calls.empty()) {
            sentences.push_back(sentence);
            calls.push_back(model->calls);
        }
        if (sentences.size() == 8)
            break;
    }

    lumora::bench::RuntimeCalls runtime;
    auto* session = runtime.open(folder / "g2pw.mlmodelc" / "model.onnx");
    std::vector<char const*> const names { "input_ids", "attention_mask", "token_type_ids", "target_position" };
    double ours = 0;
    double theirs = 0;
    std::size_t predictions = 0;
    for (auto _ : state) {
        for (std::size_t s = 0; s < sentences.size(); ++s) {
            auto start = Clock::now();
            benchmark::DoNotOptimize(lumora::syncWait(g2p.phonemize(sentences[s])));
            ours += std::chrono::duration<double>(Clock::now() - start).count();
            start = Clock::now();
            for (auto call : calls[s]) {
                std::vector<std::int32_t> position { call.position };
                auto const length = static_cast<std::int64_t>(call.ids.size());
                auto* output = lumora::bench::RuntimeCalls::runSingle(session, names,
                    { runtime.over(call.ids, { 1, length }), runtime.over(call.mask, { 1, length }),
                        runtime.over(call.types, { 1, length }), runtime.over(position, { 1 }) },
                    "logits");
                benchmark::DoNotOptimize(lumora::bench::RuntimeCalls::floats(output)[0]);
                lumora::bench::api().ReleaseValue(output);
                runtime.releaseValues();
                ++predictions;
            }
            theirs += std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    state.counters["sentences"] = static_cast<double>(sentences.size());
    state.counters["ms_per_prediction"] = theirs / static_cast<double>(predictions) * 1e3;
    state.counters["of_runtime"] = ours / theirs;
}

} // namespace

BENCHMARK(fixtureSentences)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(oneRunWithoutWords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(withPolyphoneModel)->Unit(benchmark::kMillisecond)->Iterations(2);
