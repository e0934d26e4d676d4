#pragma once

#include "engine/foundation/ModelSet.hpp"
#include "engine/foundation/Repo.hpp"

#include <cstdint>
#include <string_view>

namespace velquor {

// The Parakeet model versions. Pure values, usable from any thread.
enum class AsrModelVersion { v2, v3, tdtCtc110m, tdtJa };

// Token id of the blank symbol: 1024 for v2 and tdtCtc110m, 8192 for v3, 3072 for tdtJa.
std::int64_t blankId(AsrModelVersion version);
// Recurrent layers of the prediction network: 1 for tdtCtc110m, else 2.
std::int64_t decoderLayers(AsrModelVersion version);
// Values in one encoder frame: 512 for tdtCtc110m, else 1024.
std::int64_t encoderHiddenSize(AsrModelVersion version);
// True when the preprocessor already gives encoder frames (tdtCtc110m): no separate encoder model.
bool hasFusedEncoder(AsrModelVersion version);

// The repository a version's files come from and live under.
Repo sourceRepository(AsrModelVersion version);
// "vocab.json" for tdtJa, "parakeet_vocab.json" for the others.
std::string_view vocabularyFileName(AsrModelVersion version);
// The compiled model folders that must exist for the version to count as present; only v3 reads the precision.
ModelSet presenceSet(AsrModelVersion version, ParakeetEncoderPrecision precision);

} // namespace velquor
