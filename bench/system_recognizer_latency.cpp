// The release of a dictation with the system recogniser: from the stop to the final text, and that text's word error
// rate, on pocketsphinx-testdata's read speech (the five librivox sentences, the five cards, goforward.raw) and on
// concatenations of them cut at 10, 30 and 60 s.
//
// BM_ReleaseToFinalText feeds every clip at real time, in 2048-frame buffers as the capture hands them over, to two
// paths at once: the shipped one (SpeechRecognizer over PocketSphinxSpeechFramework, model loaded beforehand as the
// prewarm does) and the path it replaced, rebuilt here from PocketSphinx alone: a streaming pass for partials during
// capture, then a fixed 0.75 s drain and a whole-utterance decode. Counters: "release_s_median"/"release_s_worst"
// per length (recordings, 10, 30, 60 s) and "before_s_median"/"before_s_worst" for the replaced path; "wer" and
// "wer_whole" (PocketSphinx's own whole-utterance decode of the same clips, default configuration) over the
// recordings and over the concatenations; "cpu_ratio": the shipped decoding thread's CPU time over the whole-utterance
// decode's, for the same audio.
//
// BM_FinalTextChoices decodes the same clips as fast as it can with each way of starting the cepstral mean that was
// tried, and reports the WER and the worst CPU time of the end of an utterance (what remains after the release once
// the decoder has kept up) of each.
#include "audio/SpeechRecognizer.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"
#include "runtime/MainExecutor.hpp"

#include "WordErrors.hpp"

#include <benchmark/benchmark.h>
#include <cmn.h>
#include <fe.h>
#include <feat.h>
#include <pocketsphinx.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using lumora::bench::wordErrors;
using lumora::bench::wordsOf;

using namespace lumora;
using Clock = std::chrono::steady_clock;

std::filesystem::path const data = "/usr/share/pocketsphinx/test/data";
// At 16,000 samples per second one buffer is 2048 / 16000 = 0.128 s of speech.
constexpr std::size_t bufferFrames = 2048;

// Samples are taken as 16 kHz mono throughout: every conversion between samples and seconds here
// divides or multiplies by 16000. The group decides which error totals and which release times a
// clip is counted in.
struct Clip {
    std::string group; // "recordings", "10s", "30s", "60s"
    std::vector<std::int16_t> samples;
    std::string reference;
};

std::vector<std::int16_t> samplesOf(std::filesystem::path const& path, std::size_t headerBytes)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // A trailing odd byte is dropped, and the min keeps the unsigned subtraction from wrapping
    // when the file is shorter than its header. With a 44-byte header, a file of 1,044 bytes gives
    // (1044 - 44) / 2 = 500 samples.
    std::vector<std::int16_t> samples((bytes.size() - std::min(bytes.size(), headerBytes)) / 2);
    std::memcpy(samples.data(), bytes.data() + headerBytes, samples.size() * 2);
    return samples;
}

std::vector<Clip> const& clips()
{
    // Built on the first call and shared by all three benchmarks, so they decode the same clips in
    // the same order. The order matters where a decoder carries its mean from one clip to the
    // next.
    static std::vector<Clip> const all = [] {
        std::vector<Clip> list;
        auto const transcribed = [&](std::filesystem::path const& transcription, std::filesystem::path const& folder) {
            std::ifstream in(transcription);
            for (std::string line; std::getline(in, line);) {
                // Each transcription line has to end with the recording's id in parentheses, as in
                // "<s> some words </s> (id7)". Searching from the right finds that last
                // parenthesis; the text before it, without the sentence marks, becomes the
                // reference, and the id names the wav file.
                auto const open = line.rfind('(');
                auto const id = line.substr(open + 1, line.find(')', open) - open - 1);
                std::string reference;
                for (auto const& word : wordsOf(line.substr(0, open))) {
                    if (word != "<s>" && word != "</s>") {
                        reference += (reference.empty() ? "" : " ") + word;
                    }
                }
                list.push_back({ "recordings", samplesOf(folder / (id + ".wav"), 44), reference });
            }
        };
        transcribed(data / "librivox" / "transcription", data / "librivox");
        transcribed(data / "cards" / "cards.transcription", data / "cards");
        list.push_back({ "recordings", samplesOf(data / "goforward.raw", 0), "go forward ten meters" });
        // Taken before any concatenation is appended, so that the modulo below picks from the
        // single recordings only.
        std::size_t const recordings = list.size();
        // Not reset between lengths: the 30 s clip goes on with the recording after the last one
        // used by the 10 s clip, and wraps round at the end of the list.
        std::size_t next = 0;
        std::pair<char const*, double> const lengths[] = { { "10s", 10.0 }, { "30s", 30.0 }, { "60s", 60.0 } };
        for (auto const& [group, seconds] : lengths) {
            Clip clip { group, {}, {} };
            // Whole recordings are added until the length is reached, so a clip ends on a full
            // sentence and may run past its nominal length. For 10 s the target is 160,000
            // samples: parts of 64,000 samples would give three of them, 192,000 samples or 12 s.
            while (clip.samples.size() < static_cast<std::size_t>(seconds * 16000)) {
                // This reference into the list stays valid because the list grows only after the
                // clip is complete.
                auto const& part = list[next++ % recordings];
                clip.samples.insert(clip.samples.end(), part.samples.begin(), part.samples.end());
                clip.reference += (clip.reference.empty() ? "" : " ") + part.reference;
            }
            list.push_back(std::move(clip));
        }
        return list;
    }();
    return all;
}

// The clock counts the calling thread alone and stands still while that thread sleeps or waits, so
// a reading has to be taken on the very thread whose work is measured.
double threadCPUSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Owns one PocketSphinx decoder and its configuration. Copying is deleted because the destructor
// frees both handles, and a copy would free them a second time.
class Decoder {
public:
    // Empty `options`: PocketSphinx's default configuration, the whole-utterance decode.
    explicit Decoder(std::vector<char const*> options = {})
    {
        auto const paths = speech::PocketSphinxSpeechFramework::ModelPaths::debianUSEnglish();
        // Names and values alternate, and the pointers borrow from `paths`, which has to live
        // until the parsing is done. The log goes to /dev/null to keep PocketSphinx's messages out
        // of the benchmark's output.
        std::vector<char const*> argv = { "-hmm", paths.acousticModel.c_str(), "-lm", paths.languageModel.c_str(),
            "-dict", paths.dictionary.c_str(), "-logfn", "/dev/null" };
        argv.insert(argv.end(), options.begin(), options.end());
        // TRUE makes the parsing strict, so a misspelt option is an error and does not pass
        // silently as a default configuration.
        config_ = cmd_ln_parse_r(
            nullptr, ps_args(), static_cast<int32>(argv.size()), const_cast<char**>(argv.data()), TRUE);
        decoder_ = ps_init(config_);
    }
    ~Decoder()
    {
        ps_free(decoder_);
        cmd_ln_free_r(config_);
    }
    Decoder(Decoder const&) = delete;
    Decoder& operator=(Decoder const&) = delete;

    ps_decoder_t* get() const { return decoder_; }
    std::string hypothesis() const
    {
        int32 score = 0;
        // PocketSphinx returns null when it has no hypothesis, from which a std::string must not
        // be built; the result is then empty text. The text is copied because the decoder owns the
        // original.
        char const* text = ps_get_hyp(decoder_, &score);
        return text == nullptr ? std::string() : std::string(text);
    }
    std::string wholeUtterance(std::vector<std::int16_t> const& samples)
    {
        ps_start_utt(decoder_);
        // The last argument, TRUE, tells PocketSphinx that this block is the entire utterance; the
        // streaming callers pass FALSE there and call once per buffer.
        ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE);
        ps_end_utt(decoder_);
        return hypothesis();
    }
    // The live mean set to that of the voiced frames of `samples`.
    void normaliseFrom(std::int16_t const* samples, std::size_t count)
    {
        // This is the decoder's own front end, not a copy, so the method has to be called between
        // utterances, before ps_start_utt.
        fe_t* const frontEnd = ps_get_fe(decoder_);
        int const width = fe_get_output_size(frontEnd);
        mfcc_t** cepstra = nullptr;
        int32 frames = 0;
        fe_start_utt(frontEnd);
        fe_process_utt(frontEnd, samples, count, &cepstra, &frames);
        std::vector<mfcc_t> mean(static_cast<std::size_t>(width), 0);
        int voiced = 0;
        for (int32 i = 0; i < frames; ++i) {
            // Frames with a negative first coefficient count as unvoiced and stay out of the mean.
            // First coefficients of 40, -2 and 44 give (40 + 44) / 2 = 42 for that coefficient,
            // and the second frame adds nothing to the others either.
            if (cepstra[i][0] >= 0) {
                for (int j = 0; j < width; ++j) {
                    mean[static_cast<std::size_t>(j)] += cepstra[i][j];
                }
                ++voiced;
            }
        }
        // fe_process_utt allocated the frames, so they are released here, once the sums are taken.
        fe_free_2d(cepstra);
        // Without a voiced frame there is nothing to divide by, and the decoder keeps the mean it
        // had.
        if (voiced > 0) {
            for (auto& value : mean) {
                value /= static_cast<mfcc_t>(voiced);
            }
            cmn_live_set(ps_get_feat(decoder_)->cmn_struct, mean.data());
        }
    }

private:
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
};

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3. The 10, 30
    // and 60 s groups hold one clip each, so in a single iteration their median and worst are the
    // same number.
    return values[values.size() / 2];
}

// These names have to match the groups given in clips(): an unknown one would create an empty list
// of times in the maps below, and the worst of an empty list cannot be read.
std::vector<std::string> const groups = { "recordings", "10s", "30s", "60s" };

// Errors and words are summed before dividing, so longer clips weigh more than short ones. One
// error in 4 words and three in 20 give 4 / 24 = 0.167, not the 0.2 that averaging the two rates
// would give.
struct Errors {
    std::size_t errors = 0;
    std::size_t words = 0;
    void add(Clip const& clip, std::string const& text)
    {
        errors += wordErrors(clip.reference, text);
        words += wordsOf(clip.reference).size();
    }
    double rate() const { return words == 0 ? 0.0 : static_cast<double>(errors) / static_cast<double>(words); }
};

// The path the shipped one replaced: partials from a streaming pass, then 0.75 s and a whole-utterance decode.
class ReplacedPath {
public:
    // Each clip needs begin, then buffer for every piece in order, then release, which ends the
    // streaming utterance so that the next begin can open a new one.
    void begin() { ps_start_utt(streaming_.get()); }
    void buffer(std::int16_t const* samples, std::size_t count)
    {
        ps_process_raw(streaming_.get(), samples, count, FALSE, FALSE);
        partial_ = streaming_.hypothesis();
    }
    std::string release(std::vector<std::int16_t> const& samples)
    {
        // The streaming result is not used for the final text: the second decoder starts over on
        // all the samples after the drain, so a release takes at least 0.75 s and grows with the
        // length of the clip.
        ps_end_utt(streaming_.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(750));
        return whole_.wholeUtterance(samples);
    }

private:
    // Both later passes are switched off, leaving the streaming decoder its first search only. The
    // second decoder keeps the default configuration.
    Decoder streaming_ { { "-fwdflat", "no", "-bestpath", "no" } };
    Decoder whole_;
    std::string partial_;
};

void BM_ReleaseToFinalText(benchmark::State& state)
{
    speech::PocketSphinxSpeechFramework framework;
    MainExecutor main(SystemClock::shared());
    main.start();
    std::unique_ptr<SpeechRecognizer> recognizer;
    // Runs the work on the main executor and blocks until it is done, which is why the lambda may
    // capture locals by reference. Calling it from the executor's own thread would wait for itself
    // forever.
    auto const onMain = [&main](auto work) {
        std::promise<void> done;
        main.post([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    };
    onMain([&] { recognizer = std::make_unique<SpeechRecognizer>(framework, main, [] {}); });
    // The reading is queued as a task because the CPU clock is per thread. The call blocks until
    // the decoding thread reaches that task, so it also waits for whatever was queued earlier.
    auto const decodingThreadCPU = [&framework] {
        std::promise<double> seconds;
        framework.enqueue([&](auto*, std::exception_ptr, std::stop_token) { seconds.set_value(threadCPUSeconds()); });
        return seconds.get_future().get();
    };
    decodingThreadCPU(); // the model loads before the first dictation, as the application's prewarm does
    // Both sets of models load here, outside the timed loop, so that neither path's release
    // includes a load.
    ReplacedPath replaced;
    Decoder whole;

    std::map<std::string, std::vector<double>> release;
    std::map<std::string, std::vector<double>> before;
    Errors shippedRecordings, shippedConcatenations, wholeRecordings, wholeConcatenations, beforeRecordings;
    double shippedCPU = 0.0;
    double wholeCPU = 0.0;
    std::size_t failures = 0;
    for (auto _ : state) {
        for (auto const& clip : clips()) {
            double const cpuBefore = decodingThreadCPU(); // before the task, which holds the decoding thread
            std::promise<std::string> finalText;
            auto finalFuture = finalText.get_future();
            // Holds the latest text received. The completion callback passes on whatever is there,
            // even after a failure, so a failed clip is still scored, with its last partial or
            // with empty text.
            auto text = std::make_shared<std::string>();
            onMain([&] {
                recognizer->start(
                    "en-US", {}, [text](std::string const& t) { *text = t; },
                    [&finalText, text, &failures](RecognitionOutcome outcome) {
                        failures += outcome.succeeded() ? 0 : 1;
                        finalText.set_value(*text);
                    });
            });

            // The replaced path hears the same buffers on its own thread.
            std::mutex mutex;
            std::condition_variable changed;
            // Only offsets and counts are queued; the samples stay in the clip, which outlives the
            // thread.
            std::deque<std::pair<std::size_t, std::size_t>> queued;
            bool released = false;
            std::promise<std::pair<std::string, double>> beforeResult;
            std::thread beforeThread([&] {
                replaced.begin();
                while (true) {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return !queued.empty() || released; });
                    // The wait ends with an empty queue only when the release has been signalled,
                    // so every queued buffer is decoded before the loop is left.
                    if (queued.empty()) {
                        break;
                    }
                    auto const [offset, count] = queued.front();
                    queued.pop_front();
                    // Unlocked before decoding, so that the feeding loop is never held up by the
                    // streaming pass.
                    lock.unlock();
                    replaced.buffer(clip.samples.data() + offset, count);
                }
                // The clock for the replaced path starts once its streaming pass has taken the
                // last buffer; time spent catching up on queued buffers is not part of "before_s".
                auto const releasedAt = Clock::now();
                auto hypothesis = replaced.release(clip.samples);
                beforeResult.set_value({ hypothesis, secondsSince(releasedAt) });
            });

            // Deadlines are computed from this one instant, so a late buffer does not push back
            // the ones after it. The first full buffer is due at 0.128 s, the second at 0.256 s.
            auto const startedAt = Clock::now();
            std::size_t const total = clip.samples.size();
            for (std::size_t offset = 0; offset < total; offset += bufferFrames) {
                std::size_t const count = std::min(bufferFrames, total - offset);
                // A buffer is handed over once its last sample has been spoken.
                std::this_thread::sleep_until(
                    startedAt + std::chrono::duration<double>(static_cast<double>(offset + count) / 16000.0));
                auto buffer = audio::AudioPCMBuffer::make({ 16000, 1, audio::SampleType::int16 }, bufferFrames);
                std::memcpy(buffer->int16Samples().data(), clip.samples.data() + offset, count * 2);
                // The buffer always has room for 2048 frames; the last one of a clip is usually
                // shorter, and this length keeps the unfilled rest from counting as audio.
                buffer->setFrameLength(static_cast<std::uint32_t>(count));
                DictationAudioFrame const frame { buffer, PCMBytes(2, 0), std::nullopt, true };
                // For 5,000 samples the buffers hold 2048, 2048 and 904, and the third is the
                // last: 4096 + 904 = 5000. A clip needs at least one sample, since only this
                // branch stops the recogniser and lets the other thread finish.
                bool const last = offset + count >= total;
                if (last) {
                    // The release comes as the last word ends; the capture then hands over what it held.
                    auto const releasedAt = Clock::now();
                    // onMain returns only after stop has run, so the last frame is sure to arrive
                    // after it, and the time stop itself takes counts in the release.
                    onMain([&] { recognizer->stop(); });
                    recognizer->append(frame);
                    {
                        // The last buffer and the flag are set under one lock, so the other thread
                        // cannot see the release and leave before it has seen that buffer.
                        std::lock_guard lock(mutex);
                        queued.emplace_back(offset, count);
                        released = true;
                    }
                    changed.notify_all();
                    // Waits for the completion callback, which refers to this iteration's promise;
                    // the promise therefore has to stay alive until here. The replaced path's
                    // release runs at the same time on its own thread.
                    std::string const shipped = finalFuture.get();
                    release[clip.group].push_back(secondsSince(releasedAt));
                    (clip.group == "recordings" ? shippedRecordings : shippedConcatenations).add(clip, shipped);
                } else {
                    recognizer->append(frame);
                    {
                        std::lock_guard lock(mutex);
                        queued.emplace_back(offset, count);
                    }
                    changed.notify_all();
                }
            }
            // The thread uses the mutex, the queue and the promise of this iteration, so it must
            // end before they go out of scope.
            beforeThread.join();
            auto const [beforeText, beforeSeconds] = beforeResult.get_future().get();
            before[clip.group].push_back(beforeSeconds);
            if (clip.group == "recordings") {
                beforeRecordings.add(clip, beforeText);
            }
            // This reading queues behind the clip's decoding, so the difference covers all the CPU
            // time the decoding thread spent on the clip, the work during capture included.
            shippedCPU += decodingThreadCPU() - cpuBefore;

            // Decoded on this thread after both paths have finished, so its own thread clock gives
            // the cost that "cpu_ratio" divides by.
            double const wholeStart = threadCPUSeconds();
            auto const wholeText = whole.wholeUtterance(clip.samples);
            wholeCPU += threadCPUSeconds() - wholeStart;
            (clip.group == "recordings" ? wholeRecordings : wholeConcatenations).add(clip, wholeText);
        }
    }
    // The recogniser is destroyed where it was created, on the main executor, which has to be
    // still running for onMain to return.
    onMain([&] { recognizer.reset(); });
    main.stop();

    for (auto const& group : groups) {
        state.counters["release_s_median_" + group] = median(release[group]);
        state.counters["release_s_worst_" + group] = *std::max_element(release[group].begin(), release[group].end());
        state.counters["before_s_median_" + group] = median(before[group]);
        state.counters["before_s_worst_" + group] = *std::max_element(before[group].begin(), before[group].end());
    }
    state.counters["wer_recordings"] = shippedRecordings.rate();
    state.counters["wer_whole_recordings"] = wholeRecordings.rate();
    state.counters["wer_before_recordings"] = beforeRecordings.rate();
    state.counters["wer_concatenations"] = shippedConcatenations.rate();
    state.counters["wer_whole_concatenations"] = wholeConcatenations.rate();
    state.counters["cpu_ratio"] = wholeCPU > 0 ? shippedCPU / wholeCPU : 0.0;
    state.counters["failures"] = static_cast<double>(failures);
}

// How the live cepstral mean starts, decoding in 2048-frame buffers with the final pass the shipped decoder uses.
enum class Start { modelDefault, previousDictations, firstSeconds, wholeUtterance };

void BM_FinalTextChoices(benchmark::State& state)
{
    auto const start = static_cast<Start>(state.range(0));
    // Benchmark arguments are integers, so the seed length comes in tenths of a second: 30 means
    // 3.0 s, or 48,000 samples.
    double const seedSeconds = static_cast<double>(state.range(1)) / 10.0;
    bool const flatPass = state.range(2) != 0;
    Decoder decoder({ "-cmn", "live", "-fwdflat", flatPass ? "yes" : "no", "-bestpath", "yes" });
    // cmn_live_get writes one value per cepstral coefficient, so this array must not be shorter
    // than the front end's output.
    mfcc_t initial[13];
    // Read before the first clip, because decoding moves the live mean; modelDefault puts this
    // copy back before each clip.
    cmn_live_get(ps_get_feat(decoder.get())->cmn_struct, initial);
    Errors recordings, concatenations;
    double worstEnd = 0.0;
    double cpu = 0.0;
    double audioSeconds = 0.0;
    for (auto _ : state) {
        for (auto const& clip : clips()) {
            // Taken before the mean is set, so the extra front-end pass of the seeded choices
            // counts in "cpu_per_audio_s", though not in the cost of the end.
            double const cpuStart = threadCPUSeconds();
            switch (start) {
            case Start::modelDefault:
                cmn_live_set(ps_get_feat(decoder.get())->cmn_struct, initial);
                break;
            // The first clip starts from the model's mean; each later result depends on the clips
            // before it, in the order clips() gives them.
            case Start::previousDictations:
                break; // the decoder keeps the mean the last clip left
            // A clip shorter than the seed is used whole.
            case Start::firstSeconds:
                decoder.normaliseFrom(
                    clip.samples.data(), std::min(clip.samples.size(), static_cast<std::size_t>(seedSeconds * 16000)));
                break;
            // Needs the entire clip before decoding starts, so it shows what a mean known in
            // advance would give and not something a live capture could do.
            case Start::wholeUtterance:
                decoder.normaliseFrom(clip.samples.data(), clip.samples.size());
                break;
            }
            ps_start_utt(decoder.get());
            for (std::size_t offset = 0; offset < clip.samples.size(); offset += bufferFrames) {
                ps_process_raw(decoder.get(), clip.samples.data() + offset,
                    std::min(bufferFrames, clip.samples.size() - offset), FALSE, FALSE);
            }
            // Measured from here are the closing of the utterance and the fetching of its text
            // together, since the final passes may do their work in either call.
            double const endStart = threadCPUSeconds();
            ps_end_utt(decoder.get());
            auto const text = decoder.hypothesis();
            worstEnd = std::max(worstEnd, threadCPUSeconds() - endStart);
            cpu += threadCPUSeconds() - cpuStart;
            audioSeconds += static_cast<double>(clip.samples.size()) / 16000.0;
            (clip.group == "recordings" ? recordings : concatenations).add(clip, text);
        }
    }
    state.counters["wer_recordings"] = recordings.rate();
    state.counters["wer_concatenations"] = concatenations.rate();
    state.counters["end_cpu_s_worst"] = worstEnd;
    // CPU seconds per second of audio: 0.2 would mean 12 s of work for a minute of speech.
    state.counters["cpu_per_audio_s"] = cpu / audioSeconds;
}

// The baseline for BM_FinalTextChoices: the same clips and the same counters, except the cost of
// the end, which a decode in one piece does not have separately.
void BM_WholeUtteranceDecode(benchmark::State& state)
{
    Decoder decoder;
    Errors recordings, concatenations;
    double cpu = 0.0;
    double audioSeconds = 0.0;
    for (auto _ : state) {
        for (auto const& clip : clips()) {
            double const cpuStart = threadCPUSeconds();
            auto const text = decoder.wholeUtterance(clip.samples);
            cpu += threadCPUSeconds() - cpuStart;
            audioSeconds += static_cast<double>(clip.samples.size()) / 16000.0;
            (clip.group == "recordings" ? recordings : concatenations).add(clip, text);
        }
    }
    state.counters["wer_recordings"] = recordings.rate();
    state.counters["wer_concatenations"] = concatenations.rate();
    state.counters["cpu_per_audio_s"] = cpu / audioSeconds;
}

// One iteration already plays every clip at real time, over 100 s for the concatenations alone.
// Wall time is reported because this thread mostly sleeps while others decode.
BENCHMARK(BM_ReleaseToFinalText)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WholeUtteranceDecode)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// Each row gives the start, the seed in tenths of a second and whether the flat pass runs. The
// seed is read for firstSeconds only and is 0 elsewhere; the rows with a final 1 repeat an earlier
// choice with the flat pass added.
BENCHMARK(BM_FinalTextChoices)
    ->ArgNames({ "start", "seed_ds", "flat" })
    ->Args({ static_cast<int>(Start::modelDefault), 0, 0 })
    ->Args({ static_cast<int>(Start::previousDictations), 0, 0 })
    ->Args({ static_cast<int>(Start::firstSeconds), 10, 0 })
    ->Args({ static_cast<int>(Start::firstSeconds), 20, 0 })
    ->Args({ static_cast<int>(Start::firstSeconds), 30, 0 })
    ->Args({ static_cast<int>(Start::firstSeconds), 50, 0 })
    ->Args({ static_cast<int>(Start::firstSeconds), 30, 1 })
    ->Args({ static_cast<int>(Start::wholeUtterance), 0, 0 })
    ->Args({ static_cast<int>(Start::wholeUtterance), 0, 1 })
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
