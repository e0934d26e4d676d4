#pragma once

#include <memory>
#include <set>
#include <string>

namespace velquor {

// Paths relative to a model set's folder: compiled model folders, packages and companion files.
using ModelSet = std::set<std::string, std::less<>>;
// A set shared with its owner: stored sets are handed out without a copy.
using SharedModelSet = std::shared_ptr<ModelSet const>;

} // namespace velquor
