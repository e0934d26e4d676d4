#include "platform/speech/PocketSphinxSpeechFramework.hpp"

#include "platform/audio/AudioConverter.hpp"
#include "platform/speech/SpeechError.hpp"

#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>

namespace lumora::speech {
namespace {

constexpr double decoderSampleRate = 16000.0;

bool isEnglish(std::string const& localeIdentifier)
{
    std::string language = localeIdentifier.substr(0, localeIdentifier.find_first_of("-_"));
    std::transform(language.begin(), language.end(), language.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return language == "en";
}

// Owns one decoder for the life of a task, and frees it on every path.
class Decoder {
public:
    explicit Decoder(PocketSphinxSpeechFramework::ModelPaths const& paths)
    {
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", paths.acousticModel.c_str(), "-lm",
            paths.languageModel.c_str(), "-dict", paths.dictionary.c_str(), "-logfn", "/dev/null", nullptr);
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

private:
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
};

class PocketSphinxTask final : public RecognitionTask {
public:
    PocketSphinxTask(PocketSphinxSpeechFramework::ModelPaths paths,
        std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler)
        : paths_(std::move(paths))
        , request_(std::move(request))
        , handler_(std::move(handler))
        , worker_([this](std::stop_token stop) { run(stop); })
    {
    }

    ~PocketSphinxTask() override { cancel(); }

    void cancel() override
    {
        worker_.request_stop();
        if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
            worker_.join();
        }
    }

private:
    void run(std::stop_token stop)
    {
        try {
            decode(stop);
        } catch (...) {
            if (!stop.stop_requested()) {
                handler_(std::nullopt, std::current_exception());
            }
        }
    }

    void decode(std::stop_token stop)
    {
        Decoder decoder(paths_);
        if (ps_start_utt(decoder.get()) < 0) {
            throw SpeechError(SpeechError::Kind::decoderFailed, "utterance could not start");
        }
        std::unique_ptr<audio::AudioConverter> converter;
        std::string lastPartial;
        while (auto buffers = request_->nextBuffers(stop)) {
            for (auto const& buffer : *buffers) {
                if (stop.stop_requested()) {
                    return;
                }
                feed(decoder.get(), converter, *buffer);
            }
            if (request_->shouldReportPartialResults && !stop.stop_requested()) {
                std::string const partial = hypothesis(decoder.get());
                if (!partial.empty() && partial != lastPartial) {
                    lastPartial = partial;
                    handler_(RecognitionResult{partial, false}, nullptr);
                }
            }
        }
        if (stop.stop_requested()) {
            return;
        }
        ps_end_utt(decoder.get());
        handler_(RecognitionResult{hypothesis(decoder.get()), true}, nullptr);
    }

    static void feed(ps_decoder_t* decoder, std::unique_ptr<audio::AudioConverter>& converter,
        audio::AudioPCMBuffer const& buffer)
    {
        audio::AudioFormat const target{decoderSampleRate, 1, audio::SampleType::int16};
        if (!converter || converter->inputFormat() != buffer.format()) {
            converter = audio::AudioConverter::create(buffer.format(), target);
            if (!converter) {
                return; // a buffer that cannot be converted is skipped
            }
        }
        double const ratio = decoderSampleRate / buffer.format().sampleRate;
        audio::AudioPCMBuffer output(target, static_cast<std::uint32_t>(std::ceil(buffer.frameLength() * ratio)) + 32);
        if (converter->convert(buffer, output) != audio::AudioConverter::Status::haveData || output.frameLength() == 0) {
            return;
        }
        ps_process_raw(decoder, output.int16Samples().data(), output.frameLength(), FALSE, FALSE);
    }

    static std::string hypothesis(ps_decoder_t* decoder)
    {
        int32 score = 0;
        char const* text = ps_get_hyp(decoder, &score);
        return text == nullptr ? std::string() : std::string(text);
    }

    PocketSphinxSpeechFramework::ModelPaths paths_;
    std::shared_ptr<AudioBufferRecognitionRequest> request_;
    ResultHandler handler_;
    std::jthread worker_; // last member: started once everything it reads exists
};

class PocketSphinxRecognizer final : public LocaleSpeechRecognizer {
public:
    explicit PocketSphinxRecognizer(PocketSphinxSpeechFramework::ModelPaths paths)
        : paths_(std::move(paths))
    {
    }

    bool isAvailable() const override { return paths_.exist(); }
    bool supportsOnDeviceRecognition() const override { return true; }

    std::shared_ptr<RecognitionTask> recognitionTask(
        std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler) override
    {
        return std::make_shared<PocketSphinxTask>(paths_, std::move(request), std::move(handler));
    }

private:
    PocketSphinxSpeechFramework::ModelPaths paths_;
};

} // namespace

PocketSphinxSpeechFramework::ModelPaths PocketSphinxSpeechFramework::ModelPaths::debianUSEnglish()
{
    std::filesystem::path const root = "/usr/share/pocketsphinx/model/en-us";
    return {root / "en-us", root / "en-us.lm.bin", root / "cmudict-en-us.dict"};
}

bool PocketSphinxSpeechFramework::ModelPaths::exist() const
{
    std::error_code error;
    return std::filesystem::is_directory(acousticModel, error) && std::filesystem::is_regular_file(languageModel, error)
        && std::filesystem::is_regular_file(dictionary, error);
}

PocketSphinxSpeechFramework::PocketSphinxSpeechFramework(ModelPaths paths)
    : paths_(std::move(paths))
{
}

std::shared_ptr<LocaleSpeechRecognizer> PocketSphinxSpeechFramework::makeRecognizer(std::string const& localeIdentifier)
{
    if (!isEnglish(localeIdentifier)) {
        return nullptr;
    }
    return std::make_shared<PocketSphinxRecognizer>(paths_);
}

} // namespace lumora::speech
