#pragma once

#include "engine/foundation/ModelSet.hpp"
#include "engine/foundation/Repo.hpp"

#include <optional>
#include <string_view>

namespace velquor::ModelNames {

// The files that must be present before the models of `repo` can be used, and so the files to download. The variant
// text picks among a case's sets (compared exactly); stored sets are shared, not copied. Pure; any thread.
SharedModelSet requiredModels(Repo repo, std::optional<std::string_view> variant = std::nullopt);

} // namespace velquor::ModelNames
