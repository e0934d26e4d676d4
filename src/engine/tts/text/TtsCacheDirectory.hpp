#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velquor {

// The root of the speech synthesisers' downloaded assets; each keeps its files in its "Models" folder unless told
// otherwise.
class TtsCacheDirectory {
public:
    TtsCacheDirectory() = delete;

    // Reads one environment variable; absent gives nothing.
    using EnvironmentLookup = std::function<std::optional<std::string>(char const* name)>;

    // "velquor" in `$XDG_CACHE_HOME` when that is set and absolute, else in `$HOME/.cache`, created with its parents
    // when missing. Throws std::filesystem::filesystem_error when there is no home folder or the creation fails.
    static std::filesystem::path ensure();
    static std::filesystem::path ensure(EnvironmentLookup const& lookup);
};

} // namespace velquor
