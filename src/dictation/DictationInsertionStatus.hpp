/*
 * Plain value types for the outcome of an insertion and the texts shown with it; a
 * default-constructed status is idle with nothing else set.
 */
#pragma once

#include <optional>
#include <string>

#include "system/FocusedApplication.hpp"

namespace lumora {

enum class DictationInsertionOutcome { idle, notRequested, inserted, copiedForManualPaste, failed };

// Result of the last insertion as the interface shows it.
struct DictationInsertionStatus {
    DictationInsertionOutcome outcome = DictationInsertionOutcome::idle;
    std::optional<FocusedApplication> targetApplication;
    std::optional<std::string> message;
    std::optional<std::string> recoveryMessage;
    std::optional<std::string> undoMessage;

    // Compares member by member; an absent text equals only another absent one.
    friend bool operator==(DictationInsertionStatus const&, DictationInsertionStatus const&) = default;
};

} // namespace lumora
