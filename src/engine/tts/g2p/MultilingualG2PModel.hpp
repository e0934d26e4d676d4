#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/g2p/G2PDecoding.hpp"
#include "engine/tts/g2p/MultilingualG2PLanguage.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/text/Locale.hpp"
#include "runtime/ComponentError.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// The IPA characters of one word in one of nine languages, from a byte-level encoder-decoder network. Loads its
// networks on first use; one call at a time holds the instance for its whole run.
class MultilingualG2PModel {
public:
    class MultilingualG2PError : public std::runtime_error, public lumora::ComponentError {
    public:
        enum class Kind { modelLoadFailed, encoderPredictionFailed, decoderPredictionFailed };

        static MultilingualG2PError modelLoadFailed(std::string const& message);
        static MultilingualG2PError encoderPredictionFailed();
        static MultilingualG2PError decoderPredictionFailed();

        Kind kind() const noexcept { return kind_; }

    private:
        MultilingualG2PError(Kind kind, std::string const& description);
        Kind kind_;
    };

    static constexpr int maxDecodeSteps = 128;
    static constexpr std::int32_t padTokenId = 0;
    static constexpr std::int32_t eosTokenId = 1;
    static constexpr std::int32_t byteOffset = 3;

    // The process-wide instance over the "kokoro" folder of the speech-synthesis cache and the process environment.
    static MultilingualG2PModel& shared();

    // Over the files of `folder`; "CI" is read through `environment`.
    MultilingualG2PModel(std::filesystem::path folder, lumora::text::EnvironmentLookup environment);

    MultilingualG2PModel(MultilingualG2PModel const&) = delete;
    MultilingualG2PModel& operator=(MultilingualG2PModel const&) = delete;

    // Loads both networks unless held. Throws MultilingualG2PError and the model loader's MLModelError.
    void ensureModelsAvailable();

    // The decoded text's characters, white-space ones left out; nothing when it is empty or not UTF-8. Without models
    // and with "CI" set: nothing and one warning. Throws what loading throws, and MultilingualG2PError for a failed
    // run.
    std::optional<std::vector<std::string>> phonemize(std::string_view word, MultilingualG2PLanguage language);

private:
    MultilingualG2PModel(g2p::FolderProvider folder, lumora::text::EnvironmentLookup environment);

    void load();

    mutable std::mutex mutex_;
    g2p::FolderProvider folder_;
    lumora::text::EnvironmentLookup environment_;
    AppLogger logger_ { "com.velquor.tts", "MultilingualG2PModel" };
    std::shared_ptr<lumora::coreml::MLModel> encoder_;
    std::shared_ptr<lumora::coreml::MLModel> decoder_;
};

} // namespace velquor
