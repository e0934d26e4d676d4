#pragma once

#include <filesystem>
#include <string>

#include "BenchFolder.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::bench {

// A temporary folder a benchmark's model script (a path below the source tree) wrote into once; the folder goes
// with the object.
class ScriptedModelFolder {
public:
    ScriptedModelFolder(std::string const& prefix, std::filesystem::path const& script)
        : folder_(prefix)
    {
        runModelScript(std::filesystem::path(LUMORA_SOURCE_DIR) / script, folder_.path());
    }

    std::filesystem::path const& path() const { return folder_.path(); }

private:
    test::TemporaryFolder folder_;
};

} // namespace lumora::bench
