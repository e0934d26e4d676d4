#pragma once

#include <functional>
#include <vector>

#include "library/DictationModeDraft.hpp"
#include "library/DictationModeRule.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The detail column of the dictation modes page: edits the working copy of one rule that `draft` reaches, shows live
// why it would be refused (else its context), and hands the rule to `onSave` only while nothing refuses it. The page
// keeps the working copy, so that every arrangement of the page edits the same one.
struct DictationModeEditor {
    DictationModeRule rule; // only its id is used
    std::vector<DictationModeRule> allRules;
    ui::Binding<DictationModeDraft> draft;
    std::function<void(DictationModeRule)> onSave;

    ui::View body() const;
};

} // namespace lumora
