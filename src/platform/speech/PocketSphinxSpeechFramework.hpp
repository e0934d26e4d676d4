#pragma once

#include "platform/speech/SpeechFramework.hpp"

#include <filesystem>

namespace lumora::speech {

// The system speech framework on this platform: PocketSphinx with the US English model, on the device. Each task
// decodes on a worker thread it owns (joined by cancel or when the task is released) and reports partial hypotheses
// while audio arrives, then the final one after the end of audio. Contextual strings are accepted and not used.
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

    explicit PocketSphinxSpeechFramework(ModelPaths paths = ModelPaths::debianUSEnglish());

    // English locales only ("en", "en-US", "en_US" ...); their recogniser is available when the model files exist.
    std::shared_ptr<LocaleSpeechRecognizer> makeRecognizer(std::string const& localeIdentifier) override;
    // Nothing on this platform asks the user: recognition is on the device.
    AuthorizationStatus authorizationStatus() const override { return AuthorizationStatus::authorized; }

private:
    ModelPaths paths_;
};

} // namespace lumora::speech
