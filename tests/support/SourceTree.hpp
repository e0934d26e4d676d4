#pragma once

#include <filesystem>

namespace lumora::test {

// The source tree the running test binary was built from: the nearest ancestor of the binary's folder that holds this
// support file (build folders live inside the tree). Throws std::runtime_error when there is none.
std::filesystem::path sourceTree();

} // namespace lumora::test
