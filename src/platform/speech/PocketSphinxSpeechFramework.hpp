#pragma once

#include "platform/speech/SpeechFramework.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace lumora::speech {

// The system speech framework on this platform: PocketSphinx with the US English model, on the device.
// The framework owns one decoding thread and the model, loaded once on that thread at the first task or prewarm()
// and kept warm for the framework's life. Tasks run there one after another. A task decodes while its audio arrives,
// once the first `normalisationSeedSeconds` are there to start the cepstral normalisation from (all of the audio when
// shorter), and yields a partial hypothesis whenever it changed; at the end of audio only what the decoder had not
// reached remains before the final text. The decode goes in blocks of at most `blockSeconds` of audio: a cancel, the
// next task and the destructor wait for one block at most. cancel() never waits for the decoding thread, nor does the
// destructor for a model load under way: the load is abandoned and frees what it made when it ends. Contextual
// strings are not used.
class PocketSphinxSpeechFramework final : public SpeechFramework {
public:
    struct ModelPaths {
        std::filesystem::path acousticModel; // folder
        std::filesystem::path languageModel;
        std::filesystem::path dictionary;

        // Debian's pocketsphinx-en-us.
        static ModelPaths debianUSEnglish();
        bool exist() const;
    };

    static constexpr double normalisationSeedSeconds = 3.0;
    static constexpr double blockSeconds = 0.25;

    // Test seam: runs on the decoding thread right before the model loads.
    using BeforeModelLoad = std::function<void()>;
    // Test seam: runs on the decoding thread after each block a task decodes, right before it looks at `stop`, the
    // task's own.
    using AfterBlock = std::function<void(std::stop_token stop)>;

    explicit PocketSphinxSpeechFramework(ModelPaths paths = ModelPaths::debianUSEnglish(),
        BeforeModelLoad beforeModelLoad = nullptr, AfterBlock afterBlock = nullptr);
    ~PocketSphinxSpeechFramework() override;

    PocketSphinxSpeechFramework(PocketSphinxSpeechFramework const&) = delete;
    PocketSphinxSpeechFramework& operator=(PocketSphinxSpeechFramework const&) = delete;

    // English locales only ("en", "en-US", "en_US" ...); their recogniser is available when the model files exist.
    std::shared_ptr<LocaleSpeechRecognizer> makeRecognizer(std::string const& localeIdentifier) override;
    // Nothing on this platform asks the user: recognition is on the device.
    AuthorizationStatus authorizationStatus() const override { return AuthorizationStatus::authorized; }

    // Loads the model on the decoding thread unless it is loaded; returns at once.
    void prewarm() override;

    class Model;
    // Gets the model, or null with the error that kept it from loading; `stop` is requested when the framework goes.
    using Job = std::function<void(Model* model, std::exception_ptr loadError, std::stop_token stop)>;
    // Runs `job` on the decoding thread after the jobs before it.
    void enqueue(Job job);

    AfterBlock const& afterBlock() const { return afterBlock_; }

private:
    struct WorkerState;
    static void run(WorkerState& state, std::stop_token stop);

    ModelPaths paths_;
    AfterBlock afterBlock_;
    // Shared with the decoding thread, which an abandoned model load leaves running until the load ends.
    std::shared_ptr<WorkerState> state_;
    std::jthread worker_; // last member: started once everything it reads exists
};

} // namespace lumora::speech
