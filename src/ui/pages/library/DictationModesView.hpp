#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "library/DictationModeEditing.hpp"
#include "library/DictationModeRule.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The dictation modes page: the rules in match order with move, confirmed delete and add, and the editor of the
// selected rule beside the list when the width allows, else under it. Owns nothing; every change goes through the
// callbacks.
struct DictationModesView {
    std::vector<DictationModeRule> rules;
    std::optional<DictationModeRule> selectedRule;
    std::function<void()> onAdd;
    std::function<void(UUID)> onDelete;
    std::function<void(UUID, DictationModeEditing::Move)> onMove;
    std::function<void(UUID)> onSelect;
    std::function<void(DictationModeRule)> onSave;

    ui::View body() const;
};

// The page of the `modes` section, bound to the model of the environment.
struct DictationModesPage {
    ui::View body() const;
};

} // namespace lumora
