#include "platform/speech/PocketSphinxSpeechFramework.hpp"

#include "platform/audio/AudioConverter.hpp"
#include "platform/speech/SpeechError.hpp"

#include <cmn.h>
#include <fe.h>
#include <feat.h>
#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace lumora::speech {
namespace {

constexpr double decoderSampleRate = 16000.0;

// Owns one decoder and frees it on every path. It decodes as the audio streams, with a live cepstral mean that only
// moves every few seconds of audio, so its starting value decides the accuracy of a dictation: it starts from the mean
// of the utterance's own first seconds (or of all of it when shorter), which is close to the whole-utterance mean.
class Decoder {
public:
    explicit Decoder(PocketSphinxSpeechFramework::ModelPaths const& paths)
    {
        // The flat-lexicon pass would go through the whole utterance again after its end; the lattice's best path
        // costs little there.
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", paths.acousticModel.c_str(), "-lm",
            paths.languageModel.c_str(), "-dict", paths.dictionary.c_str(), "-cmn", "live", "-fwdflat", "no",
            "-bestpath", "yes", "-logfn", "/dev/null", nullptr);
        if (config_ == nullptr) {
            throw SpeechError(SpeechError::Kind::decoderFailed, "configuration rejected");
        }
        decoder_ = ps_init(config_);
        if (decoder_ == nullptr) {
            cmd_ln_free_r(config_);
            throw SpeechError(SpeechError::Kind::decoderFailed, "model could not be loaded");
        }
    }
    ~Decoder()
    {
        endUtterance();
        ps_free(decoder_);
        cmd_ln_free_r(config_);
    }
    Decoder(Decoder const&) = delete;
    Decoder& operator=(Decoder const&) = delete;

    // Sets the cepstral mean to that of `samples`' voiced frames; silence alone keeps the mean the last dictation
    // left.
    void normaliseFrom(std::int16_t const* samples, std::size_t count)
    {
        fe_t* const frontEnd = ps_get_fe(decoder_);
        auto const width = static_cast<std::size_t>(fe_get_output_size(frontEnd));
        fe_start_utt(frontEnd);
        int32 frames = 0;
        std::size_t remaining = count;
        fe_process_frames(frontEnd, nullptr, &remaining, nullptr, &frames, nullptr);
        std::vector<mfcc_t> cepstra((static_cast<std::size_t>(frames) + 1) * width);
        std::vector<mfcc_t*> rows(static_cast<std::size_t>(frames) + 1);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i] = cepstra.data() + i * width;
        }
        int16 const* cursor = samples;
        remaining = count;
        int32 produced = frames;
        fe_process_frames(frontEnd, &cursor, &remaining, rows.data(), &produced, nullptr);
        int32 last = 0;
        fe_end_utt(frontEnd, rows[static_cast<std::size_t>(produced)], &last);
        produced += last;
        std::vector<mfcc_t> mean(width, 0);
        std::size_t voiced = 0;
        for (int32 i = 0; i < produced; ++i) {
            mfcc_t const* row = rows[static_cast<std::size_t>(i)];
            if (row[0] < 0) {
                continue; // as the live mean itself skips frames of no energy
            }
            for (std::size_t j = 0; j < width; ++j) {
                mean[j] += row[j];
            }
            ++voiced;
        }
        if (voiced == 0) {
            return;
        }
        for (auto& value : mean) {
            value /= static_cast<mfcc_t>(voiced);
        }
        cmn_live_set(ps_get_feat(decoder_)->cmn_struct, mean.data());
    }
    void startUtterance()
    {
        if (ps_start_utt(decoder_) < 0) {
            throw SpeechError(SpeechError::Kind::decoderFailed, "utterance could not start");
        }
        inUtterance_ = true;
    }
    void process(std::int16_t const* samples, std::size_t count)
    {
        if (count > 0 && ps_process_raw(decoder_, samples, count, FALSE, FALSE) < 0) {
            throw SpeechError(SpeechError::Kind::decoderFailed, "audio could not be decoded");
        }
    }
    void endUtterance()
    {
        if (std::exchange(inUtterance_, false)) {
            ps_end_utt(decoder_);
        }
    }
    bool inUtterance() const { return inUtterance_; }
    std::string hypothesis() const
    {
        int32 score = 0;
        char const* text = ps_get_hyp(decoder_, &score);
        return text == nullptr ? std::string() : std::string(text);
    }

private:
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
    bool inUtterance_ = false;
};

// What a task shares between the caller (cancel) and the decoding thread.
struct TaskState {
    std::shared_ptr<AudioBufferRecognitionRequest> request;
    ResultHandler handler;
    std::stop_source stop;
    std::mutex mutex; // held while the handler runs, so that cancel() returns only once no call is under way
    bool cancelled = false; // guarded by mutex

    void deliver(std::optional<RecognitionResult> const& result, std::exception_ptr error)
    {
        std::lock_guard lock(mutex);
        if (!cancelled) {
            handler(result, std::move(error));
        }
    }
};

class PocketSphinxTask final : public RecognitionTask {
public:
    explicit PocketSphinxTask(std::shared_ptr<TaskState> state)
        : state_(std::move(state))
    {
    }
    ~PocketSphinxTask() override { cancel(); }

    // Never waits for the decoding thread: a task still loading the model or decoding drops its results.
    void cancel() override
    {
        state_->stop.request_stop();
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
    }

private:
    std::shared_ptr<TaskState> state_;
};

class PocketSphinxRecognizer final : public LocaleSpeechRecognizer {
public:
    PocketSphinxRecognizer(PocketSphinxSpeechFramework& framework, PocketSphinxSpeechFramework::ModelPaths paths)
        : framework_(framework)
        , paths_(std::move(paths))
    {
    }

    bool isAvailable() const override { return paths_.exist(); }
    bool supportsOnDeviceRecognition() const override { return true; }

    std::shared_ptr<RecognitionTask> recognitionTask(
        std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler) override;

private:
    PocketSphinxSpeechFramework& framework_;
    PocketSphinxSpeechFramework::ModelPaths paths_;
};

} // namespace

class PocketSphinxSpeechFramework::Model {
public:
    explicit Model(ModelPaths const& paths)
        : decoder(paths)
    {
    }
    Decoder decoder;
};

namespace {

class Utterance {
public:
    void add(audio::AudioPCMBuffer const& buffer)
    {
        if (!converter_ || converter_->inputFormat() != buffer.format()) {
            flush();
            converter_ = audio::AudioConverter::create(buffer.format(), target());
            if (!converter_) {
                return; // a buffer that cannot be converted is skipped
            }
        }
        double const ratio = decoderSampleRate / buffer.format().sampleRate;
        audio::AudioPCMBuffer output(
            target(), static_cast<std::uint32_t>(std::ceil(buffer.frameLength() * ratio)) + 32);
        if (converter_->convert(buffer, output) == audio::AudioConverter::Status::haveData) {
            take(output);
        }
    }
    // The end of input: the samples the resampler still holds.
    void flush()
    {
        if (converter_) {
            audio::AudioPCMBuffer output(target(), 1024);
            if (converter_->flush(output) == audio::AudioConverter::Status::haveData) {
                take(output);
            }
        }
    }
    std::vector<std::int16_t> const& samples() const { return samples_; }
    std::size_t size() const { return samples_.size(); }

private:
    static audio::AudioFormat target() { return { decoderSampleRate, 1, audio::SampleType::int16 }; }
    void take(audio::AudioPCMBuffer const& output)
    {
        auto const produced = output.int16Samples().first(output.frameLength());
        samples_.insert(samples_.end(), produced.begin(), produced.end());
    }

    std::unique_ptr<audio::AudioConverter> converter_;
    std::vector<std::int16_t> samples_;
};

// Decodes while the audio arrives, once the first seconds are there to start the normalisation from, catching up on
// them in blocks; at the end of audio only what the decoder had not reached remains. Between blocks a cancel or the
// framework going away ends the decode.
void decode(PocketSphinxSpeechFramework::Model& model, TaskState& state, std::stop_token stop,
    PocketSphinxSpeechFramework::AfterBlock const& afterBlock)
{
    auto& request = *state.request;
    auto& decoder = model.decoder;
    Utterance utterance;
    std::size_t decoded = 0;
    std::string lastPartial;
    auto const seedSamples
        = static_cast<std::size_t>(PocketSphinxSpeechFramework::normalisationSeedSeconds * decoderSampleRate);
    auto const blockSamples = static_cast<std::size_t>(PocketSphinxSpeechFramework::blockSeconds * decoderSampleRate);
    // Whichever way the decode ends, the decoder is ready for the next one.
    struct EndsUtterance {
        Decoder& decoder;
        ~EndsUtterance() { decoder.endUtterance(); }
    } const endsUtterance { decoder };

    auto const begin = [&](std::size_t seed) {
        decoder.normaliseFrom(utterance.samples().data(), seed);
        decoder.startUtterance();
    };
    // False once stopped.
    auto const catchUp = [&] {
        while (decoded < utterance.size()) {
            std::size_t const count = std::min(blockSamples, utterance.size() - decoded);
            decoder.process(utterance.samples().data() + decoded, count);
            decoded += count;
            if (afterBlock) {
                afterBlock(stop);
            }
            if (stop.stop_requested()) {
                return false;
            }
        }
        return true;
    };

    while (auto buffer = request.nextBuffer(stop)) {
        utterance.add(*buffer);
        if (!decoder.inUtterance() && utterance.size() >= seedSamples) {
            begin(seedSamples);
        }
        if (!decoder.inUtterance()) {
            continue;
        }
        if (!catchUp()) {
            return;
        }
        if (request.shouldReportPartialResults && !request.audioEnded()) {
            std::string partial = decoder.hypothesis();
            if (!partial.empty() && partial != lastPartial) {
                lastPartial = partial;
                state.deliver(RecognitionResult { std::move(partial), false }, nullptr);
            }
        }
    }
    if (stop.stop_requested()) {
        return;
    }
    utterance.flush();
    if (!decoder.inUtterance()) {
        begin(utterance.size());
    }
    if (!catchUp()) {
        return;
    }
    decoder.endUtterance();
    if (!stop.stop_requested()) {
        state.deliver(RecognitionResult { decoder.hypothesis(), true }, nullptr);
    }
}

std::shared_ptr<RecognitionTask> PocketSphinxRecognizer::recognitionTask(
    std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler)
{
    auto state = std::make_shared<TaskState>();
    state->request = std::move(request);
    state->handler = std::move(handler);
    framework_.enqueue([state, afterBlock = framework_.afterBlock()](PocketSphinxSpeechFramework::Model* model,
                           std::exception_ptr loadError, std::stop_token frameworkStop) {
        std::stop_callback const forward(frameworkStop, [&state] { state->stop.request_stop(); });
        auto const stop = state->stop.get_token();
        if (stop.stop_requested()) {
            return;
        }
        try {
            if (model == nullptr) {
                std::rethrow_exception(loadError);
            }
            decode(*model, *state, stop, afterBlock);
        } catch (...) {
            if (!stop.stop_requested()) {
                state->deliver(std::nullopt, std::current_exception());
            }
        }
    });
    return std::make_shared<PocketSphinxTask>(std::move(state));
}

} // namespace

PocketSphinxSpeechFramework::ModelPaths PocketSphinxSpeechFramework::ModelPaths::debianUSEnglish()
{
    std::filesystem::path const root = "/usr/share/pocketsphinx/model/en-us";
    return { root / "en-us", root / "en-us.lm.bin", root / "cmudict-en-us.dict" };
}

bool PocketSphinxSpeechFramework::ModelPaths::exist() const
{
    std::error_code error;
    return std::filesystem::is_directory(acousticModel, error) && std::filesystem::is_regular_file(languageModel, error)
        && std::filesystem::is_regular_file(dictionary, error);
}

struct PocketSphinxSpeechFramework::WorkerState {
    WorkerState(ModelPaths paths, BeforeModelLoad beforeModelLoad)
        : paths(std::move(paths))
        , beforeModelLoad(std::move(beforeModelLoad))
    {
    }

    ModelPaths paths;
    BeforeModelLoad beforeModelLoad;
    std::unique_ptr<Model> model; // decoding thread only

    std::mutex mutex; // guards: jobs, loading
    std::condition_variable_any queued;
    std::deque<Job> jobs;
    bool loading = false;
};

PocketSphinxSpeechFramework::PocketSphinxSpeechFramework(
    ModelPaths paths, BeforeModelLoad beforeModelLoad, AfterBlock afterBlock)
    : paths_(paths)
    , afterBlock_(std::move(afterBlock))
    , state_(std::make_shared<WorkerState>(std::move(paths), std::move(beforeModelLoad)))
    , worker_([state = state_](std::stop_token stop) { run(*state, stop); })
{
}

PocketSphinxSpeechFramework::~PocketSphinxSpeechFramework()
{
    worker_.request_stop();
    bool loading = false;
    {
        std::lock_guard lock(state_->mutex);
        loading = state_->loading;
    }
    state_->queued.notify_all();
    // A model load cannot be interrupted and takes seconds: quitting must not wait for it. The thread holds its own
    // share of the state and ends on its own once the load returns.
    if (loading) {
        worker_.detach();
    } else if (worker_.joinable()) {
        worker_.join();
    }
}

std::shared_ptr<LocaleSpeechRecognizer> PocketSphinxSpeechFramework::makeRecognizer(std::string const& localeIdentifier)
{
    if (!isEnglish(localeIdentifier)) {
        return nullptr;
    }
    return std::make_shared<PocketSphinxRecognizer>(*this, paths_);
}

void PocketSphinxSpeechFramework::prewarm()
{
    enqueue([](Model*, std::exception_ptr, std::stop_token) {});
}

void PocketSphinxSpeechFramework::enqueue(Job job)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
    }
    state_->queued.notify_all();
}

void PocketSphinxSpeechFramework::run(WorkerState& state, std::stop_token stop)
{
    while (true) {
        Job job;
        {
            std::unique_lock lock(state.mutex);
            state.queued.wait(lock, stop, [&state] { return !state.jobs.empty(); });
            if (stop.stop_requested()) {
                return;
            }
            job = std::move(state.jobs.front());
            state.jobs.pop_front();
            state.loading = state.model == nullptr;
        }
        std::exception_ptr loadError;
        try {
            if (!state.model) {
                if (state.beforeModelLoad) {
                    state.beforeModelLoad();
                }
                state.model = std::make_unique<Model>(state.paths);
            }
        } catch (...) {
            loadError = std::current_exception(); // the next job tries again
        }
        {
            std::lock_guard lock(state.mutex);
            state.loading = false;
        }
        // An abandoned load: the framework is gone, and so is whoever waited for this job.
        if (stop.stop_requested()) {
            return;
        }
        job(state.model.get(), loadError, stop);
    }
}

} // namespace lumora::speech
