/*
 * Maps each chunk length to its raw milliseconds, its repository and its folder name, with one
 * static list as the source for the reverse lookup.
 */
#include "engine/asr/streaming/NemotronChunkSize.hpp"

#include <array>

namespace velquor {

std::span<NemotronChunkSize const> allNemotronChunkSizes()
{
    // Static storage keeps the returned span valid after the call; a local array would leave it
    // dangling.
    static constexpr std::array sizes { NemotronChunkSize::ms2240, NemotronChunkSize::ms1120,
        NemotronChunkSize::ms560 };
    return sizes;
}

int rawValue(NemotronChunkSize size) { return static_cast<int>(size); }

std::optional<NemotronChunkSize> nemotronChunkSizeFromRaw(int raw)
{
    for (auto const size : allNemotronChunkSizes()) {
        if (rawValue(size) == raw) {
            return size;
        }
    }
    return std::nullopt;
}

Repo repo(NemotronChunkSize size)
{
    switch (size) {
    case NemotronChunkSize::ms2240:
        return Repo::nemotronStreaming2240;
    case NemotronChunkSize::ms1120:
        return Repo::nemotronStreaming1120;
    case NemotronChunkSize::ms560:
        return Repo::nemotronStreaming560;
    }
    // Reached only by a value cast from some other integer.
    return Repo::nemotronStreaming2240;
}

std::string subdirectory(NemotronChunkSize size) { return "nemotron_coreml_" + std::to_string(rawValue(size)) + "ms"; }

} // namespace velquor
