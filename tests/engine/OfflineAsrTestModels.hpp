#pragma once

#include "engine/HubFixture.hpp"
#include "engine/foundation/Repo.hpp"
#include "support/LoopbackHub.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velquor::test {

// The designed Paraformer and SenseVoice bundles of make_offline_asr_models.py and their tone recordings, made once
// per test process: "paraformer/" and "sensevoice/" hold every precision's compiled models and "vocab.json".
class OfflineAsrTestModels {
public:
    static OfflineAsrTestModels const& shared()
    {
        static OfflineAsrTestModels const models;
        return models;
    }

    std::filesystem::path const& folder() const { return folder_.path(); }
    std::filesystem::path paraformer() const { return folder_.path() / "paraformer"; }
    std::filesystem::path senseVoice() const { return folder_.path() / "sensevoice"; }
    std::filesystem::path recording(std::string const& name) const { return folder_.path() / (name + ".wav"); }

private:
    OfflineAsrTestModels()
        : folder_("offline-asr-models")
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_offline_asr_models.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("model script failed: " + command);
        }
    }

    lumora::test::TemporaryFolder folder_;
};

// Every file of a designed bundle on the hub, at its path in the repository.
inline void serveOfflineBundle(lumora::test::LoopbackHub& hub, Repo repo, std::filesystem::path const& bundle)
{
    for (auto const& entry : std::filesystem::recursive_directory_iterator(bundle)) {
        if (entry.is_regular_file()) {
            hub.addFile(
                remotePath(repo), std::filesystem::relative(entry.path(), bundle).string(), readFile(entry.path()));
        }
    }
}

// The engine's data and cache folders inside the test's folder, and both designed bundles on the hub.
class OfflineBundlesHubTest : public HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        environment.set("XDG_DATA_HOME", (folder.path() / "data").string());
        environment.set("XDG_CACHE_HOME", (folder.path() / "cache").string());
        serveOfflineBundle(hub, Repo::paraformerLargeZh, OfflineAsrTestModels::shared().paraformer());
        serveOfflineBundle(hub, Repo::senseVoiceSmall, OfflineAsrTestModels::shared().senseVoice());
    }
};

} // namespace velquor::test
