// 1,000 CMUdict words through each grapheme-to-phoneme model, on random-weight networks of real size (English: 3 + 3
// transformer layers of 256; multilingual: 12 + 4 layers of 256 over bytes, see bench/g2p_models.py), beside the
// runtime's own C API calls for the very same encoder inputs and decoder prefixes, in the same run. The worst case is
// one word long enough to run every decoder step (64 English, 128 multilingual). Each row reports the model's time as a
// share of the runtime's ("of_runtime"; the goal is 1.10 or less), the two timed word by word in alternation in one
// row. Before timing, every word's result is checked against the one the runtime's own greedy loop gives, so both
// sides do the same work. Under load, run with --benchmark_repetitions=5 and compare the medians.
#include <benchmark/benchmark.h>

#include "engine/tts/g2p/G2PModel.hpp"
#include "engine/tts/g2p/MultilingualG2PLanguage.hpp"
#include "engine/tts/g2p/MultilingualG2PModel.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "support/TemporaryFolder.hpp"

#include "BenchFolder.hpp"
#include "RuntimeApi.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using lumora::bench::api;
using lumora::bench::check;
using Phonemes = std::optional<std::vector<std::string>>;

// This is both the minimum the dictionary must supply and the divisor of the stride with which
// words are picked from it.
constexpr std::size_t wordCount = 1000;

// One input of a recorded call, packed, with its shape and element type.
struct PackedInput {
    // A tensor made by wrap reads these bytes in place, so they must stay unchanged for as long as
    // that tensor is used.
    std::vector<std::byte> bytes;
    std::vector<std::int64_t> shape;
    ONNXTensorElementDataType type;
};

// Copies the values into raw bytes so that float and integer inputs can be kept in one container.
// Everything that is not float is labelled INT32, so T must be float or std::int32_t. The shape is
// taken as given: its product must equal the number of values.
template <typename T>
PackedInput packed(std::vector<T> const& values, std::vector<std::int64_t> shape)
{
    PackedInput input { std::vector<std::byte>(values.size() * sizeof(T)), std::move(shape),
        std::is_same_v<T, float> ? ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT : ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32 };
    std::memcpy(input.bytes.data(), values.data(), input.bytes.size());
    return input;
}

// A session of the runtime, its inputs and outputs named in the model's order.
struct RuntimeModel {
    // Borrowed: the Runtime that opened the session releases it.
    OrtSession* session = nullptr;
    // Names are paired with values by position when the model is run, so this order must match the
    // order in which the recording loops list their inputs. The pointers are kept, not the text,
    // which suits string literals.
    std::vector<char const*> inputs;
    std::vector<char const*> outputs;
};

// The calls one word costs: the encoder's, then the decoder's for each prefix, every input wrapped once.
struct WordCalls {
    // The values belong to the Runtime that wrapped them and are not released from here.
    std::vector<OrtValue*> encoder;
    // Entry s holds the inputs for a prefix of s + 1 tokens. The encoder's output is the same
    // wrapped value in every entry.
    std::vector<std::vector<OrtValue*>> decoder;
};

// Owns the environment, the sessions and every wrapped input, and releases them together at the
// end. Outputs of run are the exception, since the caller releases those.
class Runtime {
public:
    Runtime() { check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env_)); }
    ~Runtime()
    {
        // Values go first, while the bytes they point into still exist: kept_ is a member, so it
        // is destroyed after this body has run.
        for (auto* value : values_) {
            api().ReleaseValue(value);
        }
        for (auto* session : sessions_) {
            api().ReleaseSession(session);
        }
        // Stays null when nothing was ever wrapped.
        if (memory_) {
            api().ReleaseMemoryInfo(memory_);
        }
        // The environment goes last because the sessions were created in it.
        api().ReleaseEnv(env_);
    }
    // A copy would hold the same raw handles and release them a second time.
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    RuntimeModel open(
        std::filesystem::path const& folder, std::vector<char const*> inputs, std::vector<char const*> outputs)
    {
        auto* session = velquor::test::openStandInSession(env_, folder / "model.onnx");
        sessions_.push_back(session);
        return { session, std::move(inputs), std::move(outputs) };
    }

    // Kept alive, with its bytes, until the runtime goes.
    OrtValue* wrap(PackedInput input)
    {
        // Created at the first wrap, then reused for every later tensor.
        if (!memory_) {
            check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_));
        }
        // The runtime does not copy the data given to CreateTensorWithDataAsOrtValue, so the input
        // is moved into lasting storage before its address is taken. A pointer into the
        // parameter's own storage would dangle once this method returned.
        auto& kept = kept_.emplace_back(std::move(input));
        OrtValue* value = nullptr;
        check(api().CreateTensorWithDataAsOrtValue(
            memory_, kept.bytes.data(), kept.bytes.size(), kept.shape.data(), kept.shape.size(), kept.type, &value));
        values_.push_back(value);
        return value;
    }

    // The one output of a run; the caller releases it.
    static OrtValue* run(RuntimeModel const& model, std::vector<OrtValue*> const& inputs)
    {
        // A null output asks the runtime to allocate the result itself, which is why it has to be
        // released afterwards.
        OrtValue* output = nullptr;
        check(api().Run(model.session, nullptr, model.inputs.data(), inputs.data(), inputs.size(), model.outputs.data(),
            1, &output));
        return output;
    }

    // Copies a float tensor out of the runtime so that it can be wrapped again as an input. The
    // element type is not checked, so the value must hold floats. It stays the caller's to
    // release.
    static PackedInput unpacked(OrtValue* value)
    {
        OrtTensorTypeAndShapeInfo* info = nullptr;
        check(api().GetTensorTypeAndShape(value, &info));
        // The rank has to be known first, to size the array that the dimensions are written into.
        std::size_t rank = 0;
        check(api().GetDimensionsCount(info, &rank));
        std::vector<std::int64_t> shape(rank);
        check(api().GetDimensions(info, shape.data(), rank));
        std::size_t count = 0;
        check(api().GetTensorShapeElementCount(info, &count));
        api().ReleaseTensorTypeAndShapeInfo(info);
        float* data = nullptr;
        check(api().GetTensorMutableData(value, reinterpret_cast<void**>(&data)));
        // The data pointer belongs to the value; the copy lets the caller release the value
        // straight away.
        return packed(std::vector<float>(data, data + count), shape);
    }

    // The largest value's index in the last row of [1, k, V] logits, the first of equal values winning.
    static std::int32_t lastRowWinner(OrtValue* logits)
    {
        auto const all = unpacked(logits);
        // With a prefix of 3 tokens and a vocabulary of 80, the shape is [1, 3, 80], so the row
        // starts 2 * 80 = 160 floats in. That last row scores the token that follows the whole
        // prefix.
        auto const width = all.shape[2];
        auto const* row = reinterpret_cast<float const*>(all.bytes.data()) + (all.shape[1] - 1) * width;
        return std::int32_t(std::max_element(row, row + width) - row);
    }

private:
    OrtEnv* env_ = nullptr;
    OrtMemoryInfo* memory_ = nullptr;
    std::vector<OrtSession*> sessions_;
    std::vector<OrtValue*> values_;
    std::deque<PackedInput> kept_;
};

// Tabs and space separators only: a line break is kept as a character.
bool isSpacing(std::string_view character)
{
    // Every scalar must be a tab or a space separator, so a space joined to a combining mark does
    // not count as spacing. Empty text does.
    for (auto const scalar : lumora::text::unicodeScalars(character)) {
        if (scalar != U'\t' && u_charType(UChar32(scalar)) != U_SPACE_SEPARATOR) {
            return false;
        }
    }
    return true;
}

// Lower-case CMUdict words of letters and apostrophes, every few entries so that lengths vary.
std::vector<std::string> dictionaryWords()
{
    // If the file cannot be opened, the loop reads nothing and the size check below throws.
    std::ifstream dictionary("/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict");
    std::vector<std::string> all;
    for (std::string line; std::getline(dictionary, line);) {
        // The word ends at the first space, or is the whole line if there is none. A variant entry
        // such as "read(2)" is then dropped for its parentheses and digit.
        auto const word = line.substr(0, line.find(' '));
        if (!word.empty()
            && std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; })) {
            all.push_back(word);
        }
    }
    // This also keeps the stride below at 1 or more; a stride of 0 would pick the first word every
    // time.
    if (all.size() < wordCount) {
        throw std::runtime_error("the CMU dictionary of pocketsphinx-en-us is missing");
    }
    std::vector<std::string> chosen;
    for (std::size_t index = 0; index < wordCount; ++index) {
        // Integer division keeps the index in range: 120,500 words give a stride of 120, and the
        // last pick is 999 * 120 = 119,880.
        chosen.push_back(all[index * (all.size() / wordCount)]);
    }
    return chosen;
}

// The vectors run in parallel: the same index gives a word, its language, its recorded calls and
// its expected result.
struct Case {
    std::vector<std::string> words;
    std::vector<velquor::MultilingualG2PLanguage> languages; // multilingual only
    std::vector<WordCalls> calls;
    std::vector<Phonemes> expected;
    // Summed over all the words, so it is the number of decoder runs in one pass.
    std::size_t decoderCalls = 0;
};

class Fixture {
public:
    static Fixture& shared()
    {
        // Built on first use and then kept, so the slow work of writing the networks and recording
        // the calls happens once for both benchmarks and outside their timed loops.
        static Fixture fixture;
        return fixture;
    }

    std::filesystem::path english() const { return folder_ / "english"; }
    std::filesystem::path multilingual() const { return folder_ / "multilingual"; }

    Runtime runtime;
    RuntimeModel englishEncoder;
    RuntimeModel englishDecoder;
    RuntimeModel multilingualEncoder;
    RuntimeModel multilingualDecoder;
    // The index is the benchmark's argument.
    Case englishCases[2];
    Case multilingualCases[2];

private:
    Fixture()
    {
        // The script must finish before any session is opened, since it writes the model files.
        lumora::bench::runModelScript(std::filesystem::path(LUMORA_SOURCE_DIR) / "bench/g2p_models.py", folder_.path());
        englishEncoder = runtime.open(english() / "G2PEncoder.mlmodelc", { "input_ids" }, { "encoder_hidden_states" });
        englishDecoder = runtime.open(english() / "G2PDecoder.mlmodelc",
            { "decoder_input_ids", "encoder_hidden_states", "position_ids", "causal_mask" }, { "logits" });
        multilingualEncoder = runtime.open(multilingual() / "MultilingualG2PEncoder.mlmodelc",
            { "input_ids", "attention_mask" }, { "last_hidden_state" });
        multilingualDecoder = runtime.open(multilingual() / "MultilingualG2PDecoder.mlmodelc",
            { "decoder_input_ids", "encoder_hidden_states", "encoder_attention_mask" }, { "logits" });

        auto const words = dictionaryWords();
        englishCases[0].words = words;
        // More ids than decoder steps: the end gate never fires within the limit.
        englishCases[1].words = { std::string(70, 'q') };
        auto const& languages = velquor::MultilingualG2PLanguages::allCases;
        // Languages are dealt out in rotation, so neighbouring words differ in language and each
        // language gets words from the whole list.
        for (std::size_t index = 0; index < words.size(); ++index) {
            multilingualCases[0].words.push_back(words[index]);
            multilingualCases[0].languages.push_back(languages[index % languages.size()]);
        }
        // Each letter gives one id, so the input again outnumbers the decoder steps: 130 letters
        // against 128.
        multilingualCases[1].words = { std::string(130, 'q') };
        multilingualCases[1].languages = { velquor::MultilingualG2PLanguage::french };
        // Recording runs the networks, so the sessions must be open and the words and languages
        // filled in by now.
        for (auto& wordCase : englishCases) {
            recordEnglish(wordCase);
        }
        for (auto& wordCase : multilingualCases) {
            recordMultilingual(wordCase);
        }
    }

    // The runtime's own greedy loop over the English pair, keeping every call's inputs and the word's result.
    void recordEnglish(Case& wordCase)
    {
        for (auto const& word : wordCase.words) {
            // Ids are 1 to open, 2 to close, 4 to 29 for a to z and 30 for the apostrophe: "it's"
            // becomes 1, 12, 23, 30, 22, 2. Other characters have no mapping here, which is why
            // the dictionary words are filtered to these.
            std::vector<std::int32_t> ids { 1 };
            for (auto const c : word) {
                ids.push_back(c == '\'' ? 30 : 4 + (c - 'a'));
            }
            ids.push_back(2);
            WordCalls calls;
            calls.encoder = { runtime.wrap(packed(ids, { 1, std::int64_t(ids.size()) })) };
            auto* hiddenValue = Runtime::run(englishEncoder, calls.encoder);
            // The encoder's output is copied into storage the Runtime keeps, because the recorded
            // decoder calls read it again during timing, long after the original is released.
            auto* hidden = runtime.wrap(Runtime::unpacked(hiddenValue));
            api().ReleaseValue(hiddenValue);
            std::vector<std::int32_t> sequence { 1 };
            std::vector<std::int32_t> positions;
            for (int step = 0; step < velquor::G2PModel::maxDecodeSteps; ++step) {
                auto const k = std::int64_t(sequence.size());
                // Positions start at 2: the first step sends [2], the second [2, 3], one for each
                // token of the prefix.
                positions.push_back(std::int32_t(k + 1));
                // A causal mask: 0 on and below the diagonal, a large negative number above it, so
                // that no token attends to a later one. For k = 3 the rows are 0 -10000 -10000,
                // then 0 0 -10000, then 0 0 0.
                std::vector<float> mask(std::size_t(k * k), 0.0F);
                for (std::int64_t i = 0; i < k; ++i) {
                    for (std::int64_t j = i + 1; j < k; ++j) {
                        mask[std::size_t(i * k + j)] = -10000.0F;
                    }
                }
                // The sequence and positions grow at each step, so every prefix gets copies of its
                // own; wrapping the live vectors would leave earlier calls pointing at changed or
                // freed memory.
                std::vector<OrtValue*> inputs { runtime.wrap(packed(sequence, { 1, k })), hidden,
                    runtime.wrap(packed(positions, { 1, k })), runtime.wrap(packed(mask, { 1, k, k })) };
                auto* logits = Runtime::run(englishDecoder, inputs);
                auto const winner = Runtime::lastRowWinner(logits);
                api().ReleaseValue(logits);
                // Stored before the end test, so the step that yields the end token is replayed
                // and counted too.
                calls.decoder.push_back(std::move(inputs));
                // Token 2 ends the word and is not added to the sequence.
                if (winner == 2) {
                    break;
                }
                sequence.push_back(winner);
            }
            std::vector<std::string> phonemes;
            for (auto const id : sequence) {
                // Ids 4 to 73 name PH0 to PH69, so 17 becomes PH13. Others are dropped, including
                // the 1 that opens the sequence.
                if (id >= 4 && id < 74) {
                    phonemes.push_back("PH" + std::to_string(id - 4));
                }
            }
            // No phonemes is recorded as no result, which does not compare equal to an empty list.
            wordCase.expected.push_back(phonemes.empty() ? Phonemes() : Phonemes(phonemes));
            // Must come before the calls are moved away on the next line.
            wordCase.decoderCalls += calls.decoder.size();
            wordCase.calls.push_back(std::move(calls));
        }
    }

    void recordMultilingual(Case& wordCase)
    {
        for (std::size_t index = 0; index < wordCase.words.size(); ++index) {
            auto const text
                = velquor::MultilingualG2PLanguages::prefix(wordCase.languages[index]) + wordCase.words[index];
            std::vector<std::int32_t> ids;
            for (auto const byte : text) {
                // The cast matters where char is signed: byte 0xC3 must give 195 + 3 = 198, not
                // -61 + 3 = -58.
                ids.push_back(std::int32_t(std::uint8_t(byte)) + 3);
            }
            std::vector<std::int32_t> const ones(ids.size(), 1);
            auto const n = std::int64_t(ids.size());
            WordCalls calls;
            // No input is padded, so the mask is all ones. One wrapped value serves the encoder
            // and every decoder step.
            auto* attention = runtime.wrap(packed(ones, { 1, n }));
            calls.encoder = { runtime.wrap(packed(ids, { 1, n })), attention };
            auto* hiddenValue = Runtime::run(multilingualEncoder, calls.encoder);
            auto* hidden = runtime.wrap(Runtime::unpacked(hiddenValue));
            api().ReleaseValue(hiddenValue);
            // Decoding opens with token 0 here and ends with token 1, unlike the English pair's 1
            // and 2.
            std::vector<std::int32_t> sequence { 0 };
            for (int step = 0; step < velquor::MultilingualG2PModel::maxDecodeSteps; ++step) {
                std::vector<OrtValue*> inputs { runtime.wrap(packed(sequence, { 1, std::int64_t(sequence.size()) })),
                    hidden, attention };
                auto* logits = Runtime::run(multilingualDecoder, inputs);
                auto const winner = Runtime::lastRowWinner(logits);
                api().ReleaseValue(logits);
                calls.decoder.push_back(std::move(inputs));
                if (winner == 1) {
                    break;
                }
                sequence.push_back(winner);
            }
            std::string decoded;
            // Skips the opening token, then undoes the offset of 3: id 100 becomes byte 97, "a".
            // Ids outside 3 to 258 stand for no byte and are dropped.
            for (auto it = sequence.begin() + 1; it != sequence.end(); ++it) {
                if (*it >= 3 && *it <= 258) {
                    decoded.push_back(char(*it - 3));
                }
            }
            Phonemes expected;
            // Bytes chosen one at a time need not form valid UTF-8; if they do not, or there are
            // none, the expected result is empty. Valid text made up solely of spacing gives a
            // list with no entries instead, which is a different value.
            if (!decoded.empty() && lumora::text::isValidUtf8(decoded)) {
                expected.emplace();
                // Splits the text into characters rather than bytes, so a letter of several bytes
                // becomes one phoneme entry.
                lumora::text::CharacterView const characters(decoded);
                for (std::size_t at = 0; at < characters.count(); ++at) {
                    if (!isSpacing(characters[at])) {
                        expected->emplace_back(characters[at]);
                    }
                }
            }
            wordCase.expected.push_back(std::move(expected));
            wordCase.decoderCalls += calls.decoder.size();
            wordCase.calls.push_back(std::move(calls));
        }
    }

    lumora::test::TemporaryFolder folder_ { "g2p-bench" };
};

// Given to the models as their environment lookup; it answers every name with no value.
std::optional<std::string> noEnvironment(std::string_view) { return std::nullopt; }

// Times the runtime's calls and the model's for each word in turn, alternating which goes first, so that the load of
// a busy machine falls on both alike.
template <typename Runtime, typename Model>
void compare(benchmark::State& state, Case const& wordCase, Runtime const& runtimeWord, Model const& modelWord)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration runtime {};
    Clock::duration model {};
    // Runs on across iterations, so that even a case of one word alternates. With 1,000 words, an
    // even number, each word keeps its order from one iteration to the next and it is neighbours
    // that differ.
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t index = 0; index < wordCase.words.size(); ++index, ++turn) {
            auto const first = Clock::now();
            // On even turns the runtime goes first, on odd turns the model. The middle clock
            // reading closes one span and opens the other, and the sums below use the same test to
            // credit each span to its side.
            turn % 2 ? modelWord(index) : runtimeWord(index);
            auto const second = Clock::now();
            turn % 2 ? runtimeWord(index) : modelWord(index);
            auto const third = Clock::now();
            (turn % 2 ? model : runtime) += second - first;
            (turn % 2 ? runtime : model) += third - second;
        }
    }
    // Gives the mean milliseconds for one pass over all the words, not for one word.
    auto const perIteration = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / double(state.iterations());
    };
    state.counters["runtime_ms"] = perIteration(runtime);
    state.counters["model_ms"] = perIteration(model);
    // 11 ms for the model against 10 ms for the runtime gives 1.10.
    state.counters["of_runtime"] = perIteration(model) / perIteration(runtime);
    state.counters["words"] = double(wordCase.words.size());
    state.counters["decoder_calls"] = double(wordCase.decoderCalls);
}

// Replays the recorded inputs without looking at the outputs, so the runtime's time leaves out
// picking tokens and building prefixes, while the model's time covers its whole phonemize call.
// Each output is released within the timed span.
void runWord(RuntimeModel const& encoder, RuntimeModel const& decoder, WordCalls const& calls)
{
    api().ReleaseValue(Runtime::run(encoder, calls.encoder));
    for (auto const& step : calls.decoder) {
        api().ReleaseValue(Runtime::run(decoder, step));
    }
}

void English(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    auto const& wordCase = fixture.englishCases[state.range(0)];
    velquor::G2PModel model(fixture.english(), noEnvironment);
    // Untimed, and it runs each word through the model once, so any first-call cost falls before
    // the measurement.
    for (std::size_t index = 0; index < wordCase.words.size(); ++index) {
        if (model.phonemize(wordCase.words[index]) != wordCase.expected[index]) {
            // Returning here skips the comparison, so a model that gives different results reports
            // no ratio.
            state.SkipWithError(("differs from the runtime's loop: " + wordCase.words[index]).c_str());
            return;
        }
    }
    // DoNotOptimize keeps the compiler from discarding a result that nothing reads.
    compare(
        state, wordCase,
        [&](std::size_t index) { runWord(fixture.englishEncoder, fixture.englishDecoder, wordCase.calls[index]); },
        [&](std::size_t index) { benchmark::DoNotOptimize(model.phonemize(wordCase.words[index])); });
}

// Follows the same course as the English benchmark, with each word's language passed beside it.
void Multilingual(benchmark::State& state)
{
    auto& fixture = Fixture::shared();
    auto const& wordCase = fixture.multilingualCases[state.range(0)];
    velquor::MultilingualG2PModel model(fixture.multilingual(), noEnvironment);
    for (std::size_t index = 0; index < wordCase.words.size(); ++index) {
        if (model.phonemize(wordCase.words[index], wordCase.languages[index]) != wordCase.expected[index]) {
            state.SkipWithError(("differs from the runtime's loop: " + wordCase.words[index]).c_str());
            return;
        }
    }
    compare(
        state, wordCase,
        [&](std::size_t index) {
            runWord(fixture.multilingualEncoder, fixture.multilingualDecoder, wordCase.calls[index]);
        },
        [&](std::size_t index) {
            benchmark::DoNotOptimize(model.phonemize(wordCase.words[index], wordCase.languages[index]));
        });
}

} // namespace

// Argument 0: the 1,000 words; 1: the one word that runs every step.
BENCHMARK(English)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(5.0);
// The five seconds cover both sides together, since both run inside the timed loop.
BENCHMARK(Multilingual)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(5.0);
