#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace lumora::bench {

// A fresh folder under the system temporary folder, for the files one benchmark program works on; the caller
// removes it.
inline std::filesystem::path makeBenchFolder()
{
    auto pattern = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    return pattern;
}

} // namespace lumora::bench
