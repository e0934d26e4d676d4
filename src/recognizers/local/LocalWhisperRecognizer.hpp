#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "audio/SpeechRecognitionProvider.hpp"
#include "diagnostics/LocalWhisperModelVariant.hpp"
#include "text/VoiceProfile.hpp"

namespace lumora {

// The local Whisper recogniser, as far as routing needs it: no Whisper installation exists on this machine, so a
// look-up finds none and a start throws LocalWhisperError(notInstalled). Main actor only, but for the pinned
// language, which a session's decoding may set from its own thread.
class LocalWhisperRecognizer final : public SpeechRecognitionProvider {
public:
    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return true; }
    DictationAudioFormats const& requiredAudioFormats() const override { return requiredAudioFormats_; }
    std::exception_ptr audioUnavailableError() const override;

    void append(DictationAudioFrame const&) override { }
    void appendPCM16(PCMBytes const&) override { }
    void start(std::string const& localeIdentifier, std::vector<std::string> const& contextualStrings,
        TextHandler onText, EndHandler onEnd) override;
    void stop() override { }
    void cancel() override { }

    // Whether an installation serves the locale and the current variant; the answer is kept for the next run.
    bool refreshInstallation(std::string const& localeIdentifier);
    // Warms the installed runtime; with no installation possible here there is nothing to warm.
    void prewarm() { }

    LocalWhisperModelVariant variant = LocalWhisperModelVariant::balanced;
    VoiceProfile voiceProfile = VoiceProfile::speech;

    // The language the session settled on when it detects the language itself; none until then. Any thread.
    std::optional<std::string> pinnedLanguage() const;
    void setPinnedLanguage(std::optional<std::string> language);

private:
    mutable std::mutex pinnedLanguageLock; // guards: pinnedLanguage_
    std::optional<std::string> pinnedLanguage_;

    std::string const identifier_ = "localWhisper";
    DictationAudioFormats const requiredAudioFormats_;
};

} // namespace lumora
