#pragma once

#include "engine/foundation/Repo.hpp"

#include <optional>
#include <span>
#include <string>

namespace velquor {

// The three chunk lengths of the English Nemotron streaming models, each with its own model repository. The raw value
// is the length in milliseconds. Every function is pure.
enum class NemotronChunkSize : int { ms2240 = 2240, ms1120 = 1120, ms560 = 560 };

// ms2240, ms1120, ms560.
std::span<NemotronChunkSize const> allNemotronChunkSizes();
int rawValue(NemotronChunkSize size);
// Exactly 2240, 1120 or 560; none for any other value.
std::optional<NemotronChunkSize> nemotronChunkSizeFromRaw(int raw);
Repo repo(NemotronChunkSize size);
// The size's folder in the hub's layout of the models: "nemotron_coreml_2240ms".
std::string subdirectory(NemotronChunkSize size);

// The encoders of the Nemotron models take no code of their own: the recognisers drive them as they are.
enum class NemotronEncoder {};

} // namespace velquor
