#pragma once

#include "engine/foundation/ModelSet.hpp"
#include "engine/foundation/Repo.hpp"

#include <string_view>

namespace velquor {

// The Parakeet model versions. Pure values, usable from any thread.
enum class AsrModelVersion { v2, v3, tdtCtc110m, tdtJa };

// The repository a version's files come from and live under.
Repo sourceRepository(AsrModelVersion version);
// "vocab.json" for tdtJa, "parakeet_vocab.json" for the others.
std::string_view vocabularyFileName(AsrModelVersion version);
// The compiled model folders that must exist for the version to count as present; only v3 reads the precision.
ModelSet presenceSet(AsrModelVersion version, ParakeetEncoderPrecision precision);

} // namespace velquor
