// The dictation path with the system recogniser (shared capture, SpeechRecognizer, PocketSphinx framework) beside
// PocketSphinx alone decoding each whole file, on pocketsphinx-testdata's recordings of read English speech.
// Counters: "word_errors" and "wer" against the references (cards.transcription; goforward.raw's known words;
// numbers.raw has no reference and counts only in time and in "differs_from_alone"), "stop_to_final_s" (the path:
// from the stop's end of audio to the final text, averaged per file). Wall time per iteration covers all files.
// The path runs on the recordings as they are (16 kHz mono, no resampling), and as a 48 kHz stereo microphone would
// give them: resampled once with libsamplerate's best filter, clean, and with a hiss in the 16-24 kHz band that is
// inaudible but folds into the speech band when the path's own downsampling does not filter it out.
#include "audio/DictationAudioSession.hpp"
#include "audio/SpeechRecognizer.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"

#include "WordErrors.hpp"
#include "support/SystemRecognizerAlone.hpp"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

namespace {

using lumora::bench::wordErrors;
using lumora::bench::wordsOf;

using namespace lumora;

std::filesystem::path const data = "/usr/share/pocketsphinx/test/data";

// One test file. An empty rawFormat leaves the format to the file itself, while the headerless
// .raw files need it stated. An empty reference keeps the recording out of the word error rate.
struct Recording {
    std::filesystem::path path;
    std::optional<audio::AudioFormat> rawFormat;
    std::optional<std::string> reference;
};

// Built once and returned in a fixed order. The decoded audio, the sources and the texts in Score
// are all matched to it by index, so this order ties the benchmarks together.
std::vector<Recording> const& recordings()
{
    static std::vector<Recording> const all = [] {
        std::vector<Recording> list;
        std::ifstream transcription(data / "cards" / "cards.transcription");
        std::string line;
        while (std::getline(transcription, line)) {
            // "<s> ten of clubs  </s> (001)"
            auto const open = line.rfind('(');
            // The id stands between the last parentheses: the line above gives "001", hence
            // 001.wav, and the words before it, without the sentence marks, give "ten of clubs".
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

struct Score {
    std::size_t errors = 0;
    std::size_t words = 0;
    std::vector<std::string> texts;

    // The text is stored even when there is no reference. Skipping it would shift the later texts
    // and break the comparison by index with aloneTexts.
    void add(Recording const& recording, std::string const& text)
    {
        texts.push_back(text);
        if (recording.reference) {
            errors += wordErrors(*recording.reference, text);
            words += wordsOf(*recording.reference).size();
        }
    }
};

// Errors and words are summed over all files before dividing, so a long reference weighs more than
// a short one: 3 errors in 100 words give 0.03. With no reference words the rate is reported as 0.
void report(benchmark::State& state, Score const& score)
{
    state.counters["word_errors"] = static_cast<double>(score.errors);
    state.counters["reference_words"] = static_cast<double>(score.words);
    state.counters["wer"] = score.words == 0 ? 0.0 : static_cast<double>(score.errors) / score.words;
}

// Reads the file in blocks until the source returns no buffer, and keeps the first channel only.
std::vector<std::int16_t> samplesOf(Recording const& recording)
{
    audio::FileAudioSource source(recording.path, recording.rawFormat);
    source.open();
    std::vector<std::int16_t> samples;
    while (auto buffer = source.read(4096)) {
        for (std::uint32_t i = 0; i < buffer->frameLength(); ++i) {
            long const scaled = std::lrint(static_cast<double>(buffer->sampleAsFloat(i, 0)) * 32768.0);
            // Full scale 1.0 becomes 32768, one more than 16 bits can hold. The clamp makes it
            // 32767, where a plain cast would turn it into a loud negative sample.
            samples.push_back(static_cast<std::int16_t>(std::clamp(scaled, -32768L, 32767L)));
        }
    }
    return samples;
}

enum class Input { asRecorded, stereo48k, stereo48kWithHighHiss };

// `samples` at 16 kHz resampled to 48 kHz (best sinc), in -1...1.
std::vector<float> to48k(std::vector<float> const& samples)
{
    // Three output samples for each input sample, with 64 spare. The filter decides how many it
    // really writes, so the vector is cut to output_frames_gen afterwards.
    std::vector<float> out(samples.size() * 3 + 64);
    SRC_DATA data {};
    data.data_in = samples.data();
    data.input_frames = static_cast<long>(samples.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = 3.0;
    src_simple(&data, SRC_SINC_BEST_QUALITY, 1);
    out.resize(static_cast<std::size_t>(data.output_frames_gen));
    return out;
}

// The recording as 48 kHz stereo float; with `hiss`, noise limited to 16-24 kHz at half the speech's RMS level.
std::shared_ptr<audio::AudioSource> stereo48kSource(Recording const& recording, bool hiss)
{
    std::vector<float> speech;
    for (auto const sample : samplesOf(recording)) {
        speech.push_back(static_cast<float>(sample) / 32768.0F);
    }
    auto samples = std::make_shared<std::vector<float>>(to48k(speech));
    if (hiss) {
        double energy = 0.0;
        for (auto const sample : speech) {
            energy += static_cast<double>(sample) * sample;
        }
        // Half the root mean square of the speech, so a recording at 0.1 gets hiss at 0.05. The
        // max() avoids a division by zero for an empty recording.
        float const level = 0.5F * static_cast<float>(std::sqrt(energy / std::max<std::size_t>(1, speech.size())));
        // The fixed seed gives each recording the same hiss at every run, so word errors can be
        // compared between runs.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> uniform(-1.0F, 1.0F);
        std::vector<float> noise(speech.size());
        for (auto& value : noise) {
            // Uniform values in -1...1 have an RMS of 1/sqrt(3), which the factor sqrt(3) cancels.
            // For a level of 0.05 the noise reaches about 0.087.
            value = uniform(random) * level * std::sqrt(3.0F); // uniform noise of RMS `level`
        }
        // 0-8 kHz noise at 48 kHz, shifted up by the Nyquist frequency: 16-24 kHz.
        auto const band = to48k(noise);
        // Flipping the sign of every second sample mirrors the spectrum: 1 kHz moves to 23 kHz and
        // 8 kHz to 16 kHz. Taken down to 16 kHz without a filter, that 23 kHz tone would come back
        // at 7 kHz, within the speech band.
        for (std::size_t i = 0; i < samples->size() && i < band.size(); ++i) {
            (*samples)[i] += (i % 2 == 0 ? 1.0F : -1.0F) * band[i];
        }
    }
    audio::AudioFormat const format { 48000, 2, audio::SampleType::float32 };
    // The lambda holds its own share of the samples, so they live as long as the source does. The
    // clamp is needed because the added hiss and the filter's overshoot can go beyond full scale.
    return std::make_shared<audio::GeneratedAudioSource>(
        format, samples->size(), [samples](std::uint64_t index) { return std::clamp((*samples)[index], -1.0F, 1.0F); });
}

// Written by BM_PocketSphinxAloneWholeFiles and read by BM_DictationPathWithSystemRecognizer. If a
// filter leaves the first out, this stays empty and differs_from_alone reads 0 without any
// comparison having been made.
std::vector<std::string> aloneTexts;

// PocketSphinx alone, decoding whole recordings of 16 kHz samples.
class AloneDecoder {
public:
    // `audio` must be in the order of recordings(), since the index alone picks the reference for
    // each text.
    Score decode(std::vector<std::vector<std::int16_t>> const& audio)
    {
        Score score;
        for (std::size_t i = 0; i < audio.size(); ++i) {
            score.add(recordings()[i], alone_.decode(audio[i]));
        }
        return score;
    }

private:
    test::SystemRecognizerAlone alone_;
};

// Reading the files and creating the decoder happen before the loop, so only decoding is timed.
// The texts of the last iteration become the baseline for the dictation path.
void BM_PocketSphinxAloneWholeFiles(benchmark::State& state)
{
    std::vector<std::vector<std::int16_t>> audio;
    for (auto const& recording : recordings()) {
        audio.push_back(samplesOf(recording));
    }
    AloneDecoder decoder;
    Score score;
    for (auto _ : state) {
        score = decoder.decode(audio);
    }
    aloneTexts = score.texts;
    report(state, score);
}

// 24 kHz samples brought to 16 kHz with libsamplerate's best filter.
std::vector<std::int16_t> from24k(std::vector<std::int16_t> const& samples)
{
    std::vector<float> in(samples.size());
    std::transform(samples.begin(), samples.end(), in.begin(), [](std::int16_t s) { return s / 32768.0F; });
    // Two output samples for every three input samples, plus 64 spare: 24000 samples need room for
    // about 16000.
    std::vector<float> out(samples.size() * 2 / 3 + 64);
    SRC_DATA data {};
    data.data_in = in.data();
    data.input_frames = static_cast<long>(in.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = 2.0 / 3.0;
    src_simple(&data, SRC_SINC_BEST_QUALITY, 1);
    std::vector<std::int16_t> result(static_cast<std::size_t>(data.output_frames_gen));
    std::transform(out.begin(), out.begin() + data.output_frames_gen, result.begin(),
        [](float f) { return static_cast<std::int16_t>(std::lrint(std::clamp(f * 32768.0F, -32768.0F, 32767.0F))); });
    return result;
}

// What the shared capture hands its consumers, checked by PocketSphinx alone: its 16 kHz (argument 16) or 24 kHz
// (argument 24, brought back to 16 kHz for the decoder) output of the 48 kHz input with the high-band hiss.
void BM_CaptureOutputDecodedAlone(benchmark::State& state)
{
    bool const at24k = state.range(0) == 24;
    ManualClock clock;
    audio::InMemoryAudioHardware hardware;
    std::shared_ptr<audio::AudioSource> nextSource;
    audio::SourceAudioEngine* engine = nullptr;
    // The factory picks up whatever nextSource holds when it is called, and leaves a plain pointer
    // in `engine` for waiting on. The session owns the engine, so the pointer is used only between
    // start and stop.
    DictationAudioSession session({ [&] {
                                       auto made = std::make_unique<audio::SourceAudioEngine>(
                                           nextSource, audio::SourceAudioEngine::Pacing::asFastAsConsumed, clock);
                                       engine = made.get();
                                       return made;
                                   },
        hardware, hardware, clock });
    std::vector<std::vector<std::int16_t>> audio;
    for (auto const& recording : recordings()) {
        nextSource = stereo48kSource(recording, true);
        std::vector<std::int16_t> samples;
        DictationAudioFormats const formats
            = at24k ? DictationAudioFormats { DictationAudioFormat::pcm24k } : DictationAudioFormats {};
        session.start({}, formats, [&](DictationAudioFrame const& frame) {
            PCMBytes const& bytes = at24k ? *frame.pcm24k : frame.pcm16k;
            // Two bytes make a sample, the low one first: 0x34, 0x12 give 0x1234, or 4660. The
            // bound i + 1 leaves out an odd byte at the end.
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
            }
        });
        // Stopping before the source has drained would cut off the end of the recording and count
        // as recognition errors.
        engine->waitUntilSourceDrained();
        session.stop();
        audio.push_back(at24k ? from24k(samples) : samples);
    }
    AloneDecoder decoder;
    Score score;
    // The capture ran once above and is not timed; the row's time is that of the decoder on the
    // captured samples.
    for (auto _ : state) {
        score = decoder.decode(audio);
    }
    report(state, score);
}

void BM_DictationPathWithSystemRecognizer(benchmark::State& state)
{
    auto const input = static_cast<Input>(state.range(0));
    // The sources are made before timing, because the resampling with the best filter would
    // otherwise be counted as part of the path.
    std::vector<std::shared_ptr<audio::AudioSource>> sources;
    for (auto const& recording : recordings()) {
        sources.push_back(input == Input::asRecorded
                ? std::make_shared<audio::FileAudioSource>(recording.path, recording.rawFormat)
                : stereo48kSource(recording, input == Input::stereo48kWithHighHiss));
    }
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
    // The recogniser keeps a reference to `session` in this callback, so the session is declared
    // first and destroyed after it.
    SpeechRecognizer recognizer(framework, main, [&] { session.stop(); });

    // Loads the model before timing, as the application's prewarm does.
    {
        std::promise<void> loaded;
        // Waits until the framework has run a task that takes the model. The task ignores the
        // exception it is handed, so a failed load does not stop here.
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
        for (std::size_t i = 0; i < recordings().size(); ++i) {
            auto const& recording = recordings()[i];
            nextSource = sources[i];
            std::string text;
            std::optional<RecognitionOutcome> end;
            // The recogniser starts before the session, so that it is ready for the first frame.
            // Each new text replaces the last, which leaves the final one in `text` when the
            // outcome arrives.
            recognizer.start(
                "en-US", {}, [&](std::string const& t) { text = t; },
                [&](RecognitionOutcome outcome) { end = std::move(outcome); });
            session.start({}, recognizer.requiredAudioFormats(),
                [&](DictationAudioFrame const& frame) { recognizer.append(frame); });
            engine->waitUntilSourceDrained();
            recognizer.stop();
            // The clock is moved by hand, so work delayed by audioDrainDelay becomes due only
            // through this call. The delay itself therefore costs no real time and is not part of
            // stop_to_final_s.
            main.advance(SpeechRecognizer::audioDrainDelay);
            auto const stoppedAt = std::chrono::steady_clock::now();
            // Callbacks queued on `main` run only when this thread runs them, so waiting without
            // runUntilIdle would leave them undelivered. The yield gives the processor to other
            // threads in between.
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
    // The baseline is always the decoding of the original 16 kHz files, also for the 48 kHz
    // inputs. numbers.raw is compared here too, as no reference is needed.
    std::size_t differs = 0;
    for (std::size_t i = 0; i < score.texts.size() && i < aloneTexts.size(); ++i) {
        differs += score.texts[i] != aloneTexts[i] ? 1 : 0;
    }
    state.counters["differs_from_alone"] = static_cast<double>(differs);
    // Failures add up over all iterations, while the word errors come from the last one: a file
    // that fails in each of three iterations counts 3.
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["stop_to_final_s"]
        = stopToFinalSeconds / static_cast<double>(std::max<std::size_t>(1, state.iterations() * recordings().size()));
}

// Registered first because benchmarks run in this order by default, and the dictation rows need
// its texts.
BENCHMARK(BM_PocketSphinxAloneWholeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureOutputDecodedAlone)->Arg(16)->Arg(24)->ArgName("khz")->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument is the enumerator's number, so the rows appear as input:0, input:1 and input:2;
// reordering Input would change what those names stand for.
BENCHMARK(BM_DictationPathWithSystemRecognizer)
    ->Arg(static_cast<int>(Input::asRecorded))
    ->Arg(static_cast<int>(Input::stereo48k))
    ->Arg(static_cast<int>(Input::stereo48kWithHighHiss))
    ->ArgName("input")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
