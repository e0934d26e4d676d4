#pragma once

#include "engine/asr/streaming/NemotronChunkSize.hpp"
#include "engine/asr/streaming/StreamingAsrManager.hpp"
#include "engine/asr/streaming/StreamingChunkSize.hpp"
#include "engine/asr/streaming/unified/UnifiedConfig.hpp"
#include "engine/foundation/Repo.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace velquor {

// The model families behind the streaming variants.
enum class StreamingEngineFamily { parakeetEou, nemotron, parakeetUnified };

// The catalogue of streaming recognisers a caller can ask for, each one model at one latency. Every lookup is pure.
enum class StreamingModelVariant {
    parakeetEou160ms,
    parakeetEou320ms,
    parakeetEou1280ms,
    nemotron2240ms,
    nemotron1120ms,
    nemotron560ms,
    parakeetUnified2080ms,
    parakeetUnified1120ms,
    parakeetUnified320ms,
    parakeetUnified640ms,
    parakeetUnifiedOffline15s,
};

// "parakeet-eou", "nemotron", "parakeet-unified".
std::string_view rawValue(StreamingEngineFamily family);
// Exact, case-sensitive match of a family's raw value.
std::optional<StreamingEngineFamily> streamingEngineFamilyFromRaw(std::string_view raw);

// The eleven variants in declaration order.
std::span<StreamingModelVariant const> allStreamingModelVariants();
// "parakeet-eou-160ms" and so on.
std::string_view rawValue(StreamingModelVariant variant);
// Exact, case-sensitive match of a variant's raw value; none for anything else, a family's raw value included.
std::optional<StreamingModelVariant> streamingModelVariantFromRaw(std::string_view raw);
std::string_view displayName(StreamingModelVariant variant);
StreamingEngineFamily engineFamily(StreamingModelVariant variant);
Repo repo(StreamingModelVariant variant);
// Only for the end-of-utterance variants.
std::optional<StreamingChunkSize> eouChunkSize(StreamingModelVariant variant);
// Only for the Nemotron variants.
std::optional<NemotronChunkSize> nemotronChunkSize(StreamingModelVariant variant);
// Only for the four Unified streaming variants; the offline one has none.
std::optional<UnifiedConfig> unifiedConfig(StreamingModelVariant variant);

// A new recogniser for the variant, with no model loaded: the caller calls loadModels(). Every recogniser built gets
// `configuration`. Builds nothing shared and may be called from any thread; never fails.
std::shared_ptr<StreamingAsrManager> createManager(
    StreamingModelVariant variant, lumora::coreml::MLModelConfiguration const& configuration = {});

} // namespace velquor
