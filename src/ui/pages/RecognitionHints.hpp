#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumora {

inline constexpr std::size_t maximumRecognitionHints = 100;

// The hints without repeats (exact comparison, the first occurrence kept in place), at most the first 100.
std::vector<std::string> uniqueRecognitionHints(std::vector<std::string> const& hints);

} // namespace lumora
