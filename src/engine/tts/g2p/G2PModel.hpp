#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/g2p/G2PDecoding.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/text/Locale.hpp"
#include "runtime/ComponentError.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// The phonemes of one English word from an encoder-decoder network, for words that the synthesisers' lexicons lack.
// Loads its vocabulary and networks on first use; one call at a time holds the instance for its whole run.
class G2PModel {
public:
    class G2PModelError : public std::runtime_error, public lumora::ComponentError {
    public:
        enum class Kind { vocabLoadFailed, modelLoadFailed, encoderPredictionFailed, decoderPredictionFailed };

        static G2PModelError vocabLoadFailed(std::string const& message);
        static G2PModelError modelLoadFailed(std::string const& message);
        static G2PModelError encoderPredictionFailed();
        static G2PModelError decoderPredictionFailed();

        Kind kind() const noexcept { return kind_; }

    private:
        G2PModelError(Kind kind, std::string const& description);
        Kind kind_;
    };

    static constexpr int maxDecodeSteps = 64;

    // The process-wide instance over the "kokoro" folder of the speech-synthesis cache and the process environment.
    static G2PModel& shared();

    // Over the files of `folder`; "CI" is read through `environment`.
    G2PModel(std::filesystem::path folder, lumora::text::EnvironmentLookup environment);

    G2PModel(G2PModel const&) = delete;
    G2PModel& operator=(G2PModel const&) = delete;

    // Loads the vocabulary, then both networks, unless all are held. Throws G2PModelError, the file system's and the
    // JSON parser's errors, and the model loader's MLModelError; what loaded before a failure stays.
    void ensureModelsLoaded();

    // The word's phonemes, or nothing when the decoder gives none. Without models and with "CI" set: nothing and one
    // warning. Throws what ensureModelsLoaded() throws, and G2PModelError when a network's run fails.
    std::optional<std::vector<std::string>> phonemize(std::string_view word);

private:
    G2PModel(g2p::FolderProvider folder, lumora::text::EnvironmentLookup environment);

    void load();
    void loadVocabulary(std::filesystem::path const& file);

    mutable std::mutex mutex_;
    g2p::FolderProvider folder_;
    lumora::text::EnvironmentLookup environment_;
    AppLogger logger_ { "com.velquor.tts", "G2PModel" };
    std::optional<std::map<std::string, std::int32_t>> graphemeToId_;
    std::optional<std::map<std::int32_t, std::string>> idToPhoneme_;
    std::int32_t bosTokenId_ = 1;
    std::int32_t eosTokenId_ = 2;
    std::int32_t unkTokenId_ = 3;
    std::shared_ptr<lumora::coreml::MLModel> encoder_;
    std::shared_ptr<lumora::coreml::MLModel> decoder_;
};

} // namespace velquor
