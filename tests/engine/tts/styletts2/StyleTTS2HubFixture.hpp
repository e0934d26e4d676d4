#pragma once

#include "engine/HubFixture.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/tts/styletts2/StyleTTS2TestModels.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace velquor::test {

// The designed StyleTTS2 repository on the loopback hub: the eight stages in the repository's sub-folder, the bucket
// bundles at its root, where a bundle is fetched by its name. The engine's cache folder lies in the test's folder.
class StyleTTS2HubTest : public HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        environment.set("XDG_CACHE_HOME", (folder.path() / "cache").string());
        auto const& repo = StyleTTS2TestModels::shared().repo();
        auto const sub = std::string(*subPath(Repo::styletts2));
        for (auto const& entry : std::filesystem::recursive_directory_iterator(repo)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            auto const relative = std::filesystem::relative(entry.path(), repo).string();
            bool const bucket = relative.find("_t64.") != std::string::npos
                || relative.find("_t128.") != std::string::npos || relative.find("_t256.") != std::string::npos;
            hub.addFile(remotePath(Repo::styletts2), bucket ? relative : sub + "/" + relative, readFile(entry.path()));
        }
    }

    std::filesystem::path modelsRoot() const { return folder.path() / "models"; }
    std::filesystem::path repoFolder() const { return modelsRoot() / "styletts2"; }

    // The whole designed repository, buckets included, already in the models root.
    void installAll() const
    {
        StyleTTS2TestModels::shared().install(repoFolder(), [](std::string const&) { return true; });
    }

    // The paths of the hub's file requests.
    std::vector<std::string> fileRequests() const
    {
        std::vector<std::string> paths;
        for (auto const& request : hub.requests()) {
            if (request.path.find("/resolve/") != std::string::npos) {
                paths.push_back(request.path);
            }
        }
        return paths;
    }

    bool logged(std::string const& line) const
    {
        auto const lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

} // namespace velquor::test
