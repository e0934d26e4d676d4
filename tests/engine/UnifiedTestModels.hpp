#pragma once

#include "engine/HubFixture.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/RnntTestModels.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"

#include <filesystem>
#include <string>

namespace velquor::test {

// A Parakeet Unified folder over the designed models of make_rnnt_models.py: the tone encoder (under both
// precisions' streaming names for `suffix`), decoder, joint and vocabulary.
inline void makeUnifiedModelFolder(std::filesystem::path const& at, std::string const& suffix = "70_13_13")
{
    namespace files = ModelNames::ParakeetUnified;
    using std::filesystem::copy_options;
    auto const designed = [](char const* name) { return RnntTestModels::shared().folder() / name; };
    auto const options = copy_options::recursive | copy_options::overwrite_existing;
    std::filesystem::create_directories(at);
    for (auto const precision : allUnifiedEncoderPrecisions()) {
        std::filesystem::copy(
            designed("UnifiedEncoder.mlmodelc"), at / files::streamingEncoderFile(precision, suffix), options);
    }
    std::filesystem::copy(designed("UnifiedDecoder.mlmodelc"), at / std::string(files::decoderFile), options);
    std::filesystem::copy(designed("UnifiedJoint.mlmodelc"), at / std::string(files::jointDecisionFile), options);
    std::filesystem::copy_file(designed("vocab.json"), at / "vocab.json", copy_options::overwrite_existing);
}

// Puts a Unified model folder on the loopback hub as the repository's files, with the "metadata.json" it requires.
inline void serveUnifiedRepository(lumora::test::LoopbackHub& hub, std::filesystem::path const& source)
{
    for (auto const& entry : std::filesystem::directory_iterator(source)) {
        auto const name = entry.path().filename().string();
        if (entry.is_directory()) {
            serveModelFolder(hub, Repo::parakeetUnified, name, entry.path());
        } else {
            hub.addFile(remotePath(Repo::parakeetUnified), name, readFile(entry.path()));
        }
    }
    hub.addFile(remotePath(Repo::parakeetUnified), "metadata.json", "{}");
}

} // namespace velquor::test
