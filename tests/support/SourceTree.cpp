/*
 * Finds the source tree by climbing from the running executable's folder, which Linux exposes
 * through /proc.
 */
#include "support/SourceTree.hpp"

#include <stdexcept>
#include <system_error>

namespace lumora::test {

std::filesystem::path sourceTree()
{
    namespace fs = std::filesystem;
    std::error_code error;
    // A failed read gives an empty path, which skips the loop and reaches the throw.
    auto folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    for (; folder.has_relative_path(); folder = folder.parent_path()) {
        if (fs::is_regular_file(folder / "tests/support/SourceTree.hpp", error)) {
            return folder;
        }
    }
    throw std::runtime_error("no source tree above the test binary");
}

} // namespace lumora::test
