#pragma once

#include "engine/foundation/Repo.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace velquor {

// The two CTC models of vocabulary boosting; they differ only in repository and display name. Pure members.
enum class CtcModelVariant { ctc110m, ctc06b };

std::span<CtcModelVariant const> allCtcModelVariants();
// "ctc110m", "ctc06b".
std::string_view rawValue(CtcModelVariant variant);
// Exactly one of the two raw values, case-sensitive.
std::optional<CtcModelVariant> ctcModelVariantFromRaw(std::string_view raw);
Repo repo(CtcModelVariant variant);
std::string_view displayName(CtcModelVariant variant);

} // namespace velquor
