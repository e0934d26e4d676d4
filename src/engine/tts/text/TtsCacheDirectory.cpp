/*
 * Picks the cache root from environment variables and makes sure that the "velquor" folder exists
 * under it. The overload without arguments passes a lookup over std::getenv to the other one,
 * which does the work.
 */
#include "engine/tts/text/TtsCacheDirectory.hpp"

#include <cstdlib>
#include <system_error>

namespace velquor {
namespace {

std::optional<std::filesystem::path> absoluteCacheVariable(
    TtsCacheDirectory::EnvironmentLookup const& lookup, char const* name)
{
    auto const value = lookup(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    std::filesystem::path path(*value);
    // A relative path counts as unset, so the folder doesn't depend on the working directory.
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

} // namespace

std::filesystem::path TtsCacheDirectory::ensure()
{
    return ensure([](char const* name) -> std::optional<std::string> {
        char const* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

std::filesystem::path TtsCacheDirectory::ensure(EnvironmentLookup const& lookup)
{
    std::filesystem::path root;
    if (auto cache = absoluteCacheVariable(lookup, "XDG_CACHE_HOME")) {
        root = std::move(*cache);
    } else if (auto home = absoluteCacheVariable(lookup, "HOME")) {
        root = *home / ".cache";
    } else {
        throw std::filesystem::filesystem_error(
            "locate home folder", std::make_error_code(std::errc::no_such_file_or_directory));
    }
    auto folder = root / "velquor";
    std::error_code error;
    // A check that fails counts as missing; create_directories takes no error code, so it throws
    // if the folder can't be made.
    if (!std::filesystem::exists(folder, error)) {
        std::filesystem::create_directories(folder);
    }
    return folder;
}

} // namespace velquor
