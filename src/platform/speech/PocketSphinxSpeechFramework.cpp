#include "platform/speech/PocketSphinxSpeechFramework.hpp"

#include "platform/audio/AudioConverter.hpp"
#include "platform/speech/SpeechError.hpp"

#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace lumora::speech {
namespace {

constexpr double decoderSampleRate = 16000.0;

// Owns one decoder and frees it on every path.
class Decoder {
public:
    // `secondPasses`: the flat-lexicon and best-path passes at the end of an utterance, which only the final text
    // needs; partial hypotheses come from the first pass.
    Decoder(PocketSphinxSpeechFramework::ModelPaths const& paths, bool secondPasses)
    {
        char const* const passes = secondPasses ? "yes" : "no";
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", paths.acousticModel.c_str(), "-lm",
            paths.languageModel.c_str(), "-dict", paths.dictionary.c_str(), "-fwdflat", passes, "-bestpath", passes,
            "-logfn", "/dev/null", nullptr);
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
        ps_free(decoder_);
        cmd_ln_free_r(config_);
    }
    Decoder(Decoder const&) = delete;
    Decoder& operator=(Decoder const&) = delete;

    ps_decoder_t* get() const { return decoder_; }

    void startUtterance()
    {
        if (ps_start_utt(decoder_) < 0) {
            throw SpeechError(SpeechError::Kind::decoderFailed, "utterance could not start");
        }
    }
    void process(std::int16_t const* samples, std::size_t count, bool fullUtterance)
    {
        if (count > 0 && ps_process_raw(decoder_, samples, count, FALSE, fullUtterance ? TRUE : FALSE) < 0) {
            throw SpeechError(SpeechError::Kind::decoderFailed, "audio could not be decoded");
        }
    }
    void endUtterance() { ps_end_utt(decoder_); }
    std::string hypothesis() const
    {
        int32 score = 0;
        char const* text = ps_get_hyp(decoder_, &score);
        return text == nullptr ? std::string() : std::string(text);
    }

private:
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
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

// Two decoders: normalisation switches to its live estimate for good once a decoder sees streamed audio, so the
// whole-utterance decode (batch normalisation) needs one that never streams.
class PocketSphinxSpeechFramework::Model {
public:
    explicit Model(ModelPaths const& paths)
        : streaming(paths, false)
        , wholeUtterance(paths, true)
    {
    }
    Decoder streaming;
    Decoder wholeUtterance;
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

// Streams while the audio arrives (partials), then decodes the whole utterance once the audio ended. Buffers still
// queued at the end of audio skip the streaming pass: only the final text waits for them.
void decode(PocketSphinxSpeechFramework::Model& model, TaskState& state, std::stop_token stop)
{
    auto& request = *state.request;
    Utterance utterance;
    std::string lastPartial;
    model.streaming.startUtterance();
    try {
        while (auto buffer = request.nextBuffer(stop)) {
            std::size_t const before = utterance.size();
            utterance.add(*buffer);
            if (request.audioEnded()) {
                continue;
            }
            model.streaming.process(utterance.samples().data() + before, utterance.size() - before, false);
            if (request.shouldReportPartialResults) {
                std::string partial = model.streaming.hypothesis();
                if (!partial.empty() && partial != lastPartial) {
                    lastPartial = partial;
                    state.deliver(RecognitionResult { std::move(partial), false }, nullptr);
                }
            }
        }
    } catch (...) {
        model.streaming.endUtterance();
        throw;
    }
    model.streaming.endUtterance();
    if (stop.stop_requested()) {
        return;
    }
    utterance.flush();
    model.wholeUtterance.startUtterance();
    try {
        model.wholeUtterance.process(utterance.samples().data(), utterance.size(), true);
    } catch (...) {
        model.wholeUtterance.endUtterance();
        throw;
    }
    model.wholeUtterance.endUtterance();
    if (!stop.stop_requested()) {
        state.deliver(RecognitionResult { model.wholeUtterance.hypothesis(), true }, nullptr);
    }
}

std::shared_ptr<RecognitionTask> PocketSphinxRecognizer::recognitionTask(
    std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler)
{
    auto state = std::make_shared<TaskState>();
    state->request = std::move(request);
    state->handler = std::move(handler);
    framework_.enqueue([state](PocketSphinxSpeechFramework::Model* model, std::exception_ptr loadError,
                           std::stop_token frameworkStop) {
        std::stop_callback const forward(frameworkStop, [&state] { state->stop.request_stop(); });
        auto const stop = state->stop.get_token();
        if (stop.stop_requested()) {
            return;
        }
        try {
            if (model == nullptr) {
                std::rethrow_exception(loadError);
            }
            decode(*model, *state, stop);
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

PocketSphinxSpeechFramework::PocketSphinxSpeechFramework(ModelPaths paths, BeforeModelLoad beforeModelLoad)
    : paths_(paths)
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
