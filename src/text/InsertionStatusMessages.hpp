#pragma once

#include <optional>

#include "dictation/DictationInsertionStatus.hpp"
#include "insertion/TextInsertionResult.hpp"
#include "system/FocusedApplication.hpp"

namespace lumora {

// The status shown after one insertion attempt: what happened and, in French, how to recover or undo.
DictationInsertionStatus makeDictationInsertionStatus(
    TextInsertionResult result, std::optional<FocusedApplication> const& targetApplication);

} // namespace lumora
