#pragma once

#include <functional>
#include <vector>

#include "library/DictationModeDraft.hpp"
#include "library/DictationModeRule.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The detail column of the dictation modes page: edits a working copy of one rule, shows live why it would be
// refused (else its context), and hands the rule to `onSave` only while nothing refuses it. The page identifies it
// by the rule's id, so another selection starts a new working copy; a save keeps this one.
struct DictationModeEditor {
    DictationModeEditor(
        DictationModeRule rule, std::vector<DictationModeRule> allRules, std::function<void(DictationModeRule)> onSave)
        : rule(rule)
        , allRules(std::move(allRules))
        , onSave(std::move(onSave))
        , draft(DictationModeDraft(rule))
    {
    }

    DictationModeRule rule; // only its id and first values are used
    std::vector<DictationModeRule> allRules;
    std::function<void(DictationModeRule)> onSave;
    ui::State<DictationModeDraft> draft;

    ui::View body() const;
};

} // namespace lumora
