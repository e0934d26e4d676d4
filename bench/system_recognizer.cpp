// The dictation path with the system recogniser (shared capture, SpeechRecognizer, PocketSphinx framework) beside
// PocketSphinx alone decoding each whole file, on pocketsphinx-testdata's recordings of read English speech.
// Counters: "word_errors" and "wer" against the references (cards.transcription; goforward.raw's known words;
// numbers.raw has no reference and counts only in time and in "differs_from_alone"), "stop_to_final_s" (the path:
// from the stop's end of audio to the final text, averaged per file). Wall time per iteration covers all files.
#include "audio/DictationAudioSession.hpp"
#include "audio/SpeechRecognizer.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"

#include <benchmark/benchmark.h>
#include <pocketsphinx.h>

#include <cmath>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace {

using namespace lumora;

std::filesystem::path const data = "/usr/share/pocketsphinx/test/data";

struct Recording {
    std::filesystem::path path;
    std::optional<audio::AudioFormat> rawFormat;
    std::optional<std::string> reference;
};

std::vector<Recording> const& recordings()
{
    static std::vector<Recording> const all = [] {
        std::vector<Recording> list;
        std::ifstream transcription(data / "cards" / "cards.transcription");
        std::string line;
        while (std::getline(transcription, line)) {
            // "<s> ten of clubs  </s> (001)"
            auto const open = line.rfind('(');
            auto const id = line.substr(open + 1, line.find(')', open) - open - 1);
            std::istringstream words(line.substr(0, open));
            std::string word;
            std::string reference;
            while (words >> word) {
                if (word != "<s>" && word != "</s>") {
                    reference += (reference.empty() ? "" : " ") + word;
                }
            }
            list.push_back({ data / "cards" / (id + ".wav"), std::nullopt, reference });
        }
        audio::AudioFormat const raw { 16000, 1, audio::SampleType::int16 };
        list.push_back({ data / "goforward.raw", raw, "go forward ten meters" });
        list.push_back({ data / "numbers.raw", raw, std::nullopt });
        return list;
    }();
    return all;
}

std::vector<std::string> wordsOf(std::string const& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Levenshtein distance over words: substitutions, insertions and deletions.
std::size_t wordErrors(std::string const& reference, std::string const& hypothesis)
{
    auto const ref = wordsOf(reference);
    auto const hyp = wordsOf(hypothesis);
    std::vector<std::size_t> row(hyp.size() + 1);
    for (std::size_t j = 0; j <= hyp.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j) {
            std::size_t const above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[hyp.size()];
}

struct Score {
    std::size_t errors = 0;
    std::size_t words = 0;
    std::vector<std::string> texts;

    void add(Recording const& recording, std::string const& text)
    {
        texts.push_back(text);
        if (recording.reference) {
            errors += wordErrors(*recording.reference, text);
            words += wordsOf(*recording.reference).size();
        }
    }
};

void report(benchmark::State& state, Score const& score)
{
    state.counters["word_errors"] = static_cast<double>(score.errors);
    state.counters["reference_words"] = static_cast<double>(score.words);
    state.counters["wer"] = score.words == 0 ? 0.0 : static_cast<double>(score.errors) / score.words;
}

std::vector<std::int16_t> samplesOf(Recording const& recording)
{
    audio::FileAudioSource source(recording.path, recording.rawFormat);
    source.open();
    std::vector<std::int16_t> samples;
    while (auto buffer = source.read(4096)) {
        for (std::uint32_t i = 0; i < buffer->frameLength(); ++i) {
            long const scaled = std::lrint(static_cast<double>(buffer->sampleAsFloat(i, 0)) * 32768.0);
            samples.push_back(static_cast<std::int16_t>(std::clamp(scaled, -32768L, 32767L)));
        }
    }
    return samples;
}

std::vector<std::string> aloneTexts;

void BM_PocketSphinxAloneWholeFiles(benchmark::State& state)
{
    auto const paths = speech::PocketSphinxSpeechFramework::ModelPaths::debianUSEnglish();
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", paths.acousticModel.c_str(), "-lm",
        paths.languageModel.c_str(), "-dict", paths.dictionary.c_str(), "-logfn", "/dev/null", nullptr);
    ps_decoder_t* decoder = ps_init(config);
    std::vector<std::vector<std::int16_t>> audio;
    for (auto const& recording : recordings()) {
        audio.push_back(samplesOf(recording));
    }
    Score score;
    for (auto _ : state) {
        score = {};
        for (std::size_t i = 0; i < audio.size(); ++i) {
            ps_start_utt(decoder);
            ps_process_raw(decoder, audio[i].data(), audio[i].size(), FALSE, TRUE);
            ps_end_utt(decoder);
            int32 best = 0;
            char const* text = ps_get_hyp(decoder, &best);
            score.add(recordings()[i], text == nullptr ? "" : text);
        }
    }
    aloneTexts = score.texts;
    report(state, score);
    ps_free(decoder);
    cmd_ln_free_r(config);
}

void BM_DictationPathWithSystemRecognizer(benchmark::State& state)
{
    speech::PocketSphinxSpeechFramework framework;
    ManualClock clock;
    MainExecutor main(clock);
    audio::InMemoryAudioHardware hardware;
    std::shared_ptr<audio::AudioSource> nextSource;
    audio::SourceAudioEngine* engine = nullptr;
    DictationAudioSession session({ [&] {
                                       auto made = std::make_unique<audio::SourceAudioEngine>(
                                           nextSource, audio::SourceAudioEngine::Pacing::asFastAsConsumed, clock);
                                       engine = made.get();
                                       return made;
                                   },
        hardware, hardware, clock });
    SpeechRecognizer recognizer(framework, main, [&] { session.stop(); });

    // Loads the model before timing, as the application's prewarm does.
    {
        std::promise<void> loaded;
        framework.enqueue([&](speech::PocketSphinxSpeechFramework::Model*, std::exception_ptr, std::stop_token) {
            loaded.set_value();
        });
        loaded.get_future().wait();
    }

    Score score;
    double stopToFinalSeconds = 0.0;
    std::size_t failures = 0;
    for (auto _ : state) {
        score = {};
        for (auto const& recording : recordings()) {
            nextSource = std::make_shared<audio::FileAudioSource>(recording.path, recording.rawFormat);
            std::string text;
            std::optional<RecognitionOutcome> end;
            recognizer.start(
                "en-US", {}, [&](std::string const& t) { text = t; },
                [&](RecognitionOutcome outcome) { end = std::move(outcome); });
            session.start({}, recognizer.requiredAudioFormats(),
                [&](DictationAudioFrame const& frame) { recognizer.append(frame); });
            engine->waitUntilSourceDrained();
            recognizer.stop();
            main.advance(SpeechRecognizer::audioDrainDelay);
            auto const stoppedAt = std::chrono::steady_clock::now();
            while (!end) {
                main.runUntilIdle();
                std::this_thread::yield();
            }
            stopToFinalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - stoppedAt).count();
            failures += end->succeeded() ? 0 : 1;
            score.add(recording, text);
        }
    }
    report(state, score);
    std::size_t differs = 0;
    for (std::size_t i = 0; i < score.texts.size() && i < aloneTexts.size(); ++i) {
        differs += score.texts[i] != aloneTexts[i] ? 1 : 0;
    }
    state.counters["differs_from_alone"] = static_cast<double>(differs);
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["stop_to_final_s"]
        = stopToFinalSeconds / static_cast<double>(std::max<std::size_t>(1, state.iterations() * recordings().size()));
}

BENCHMARK(BM_PocketSphinxAloneWholeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DictationPathWithSystemRecognizer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
