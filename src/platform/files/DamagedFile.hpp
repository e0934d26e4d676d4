#pragma once

#include "runtime/Clock.hpp"

#include <filesystem>

namespace lumora::files {

// Moves a JSON document that could not be read out of the way, beside it, as
// "<stem>-damaged-<yyyyMMdd-HHmmss UTC>.json", or with "-2", "-3"… before ".json" when that name is taken:
// a set-aside file is never replaced. Returns where it went. Throws FileError when the file cannot be moved
// (alreadyExists once a hundred names are taken). May run from any thread.
std::filesystem::path setAsideDamaged(std::filesystem::path const& path, Date now);

} // namespace lumora::files
