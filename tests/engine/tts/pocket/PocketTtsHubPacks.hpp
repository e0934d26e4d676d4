#pragma once

#include "engine/HubFixture.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/tts/pocket/PocketTtsModelStore.hpp"
#include "engine/tts/pocket/PocketTtsTestSupport.hpp"

#include <filesystem>
#include <string>

namespace velquor::test {

// Offers a designed pack ("gpu" or "aneState", 6 layers) as the English language pack of the loopback hub.
inline void servePocketPack(lumora::test::LoopbackHub& hub, std::string const& pack)
{
    auto const local = designedPocketModels("pack 6 " + pack);
    for (auto const& entry : std::filesystem::recursive_directory_iterator(local)) {
        if (entry.is_regular_file()) {
            hub.addFile(remotePath(Repo::pocketTts),
                "v2.1/english/" + std::filesystem::relative(entry.path(), local).generic_string(),
                readFile(entry.path()));
        }
    }
}

// Offers the designed voice-cloning encoder at the repository root, beside the language packs.
inline void servePocketEncoder(lumora::test::LoopbackHub& hub, std::string const& variant = "")
{
    auto const local = designedPocketModels("mimi_encoder" + (variant.empty() ? "" : " " + variant));
    for (auto const& entry : std::filesystem::recursive_directory_iterator(local)) {
        if (entry.is_regular_file()) {
            hub.addFile(remotePath(Repo::pocketTts), std::filesystem::relative(entry.path(), local).generic_string(),
                readFile(entry.path()));
        }
    }
}

inline char const* packName(PocketTtsModelPlacement placement)
{
    return placement == PocketTtsModelPlacement::aneState ? "aneState" : "gpu";
}

} // namespace velquor::test
