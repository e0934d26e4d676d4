#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "library/DictationModeDraft.hpp"
#include "library/DictationModeEditing.hpp"
#include "library/DictationModeRule.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The page's callbacks as its rows and editor reach them: one box per page, given the newest callbacks by each
// render of the page, so that an unchanged row compares equal across renders and still calls what the page holds.
struct DictationModeCallbacks {
    std::function<void()> onAdd;
    std::function<void(UUID)> onDelete;
    std::function<void(UUID, DictationModeEditing::Move)> onMove;
    std::function<void(UUID)> onSelect;
    std::function<void(DictationModeRule)> onSave;
    // The working copy of the selected rule, wherever the page shows its editor.
    ui::Binding<DictationModeDraft> draft;
};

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
    ui::State<std::shared_ptr<DictationModeCallbacks>> callbacks = std::make_shared<DictationModeCallbacks>();
    // The working copy of each rule the person changed, kept by the page rather than by each arrangement of it: an
    // edit typed in one width is the one saved in the other.
    ui::State<std::map<UUID, DictationModeDraft>> workingCopies = std::map<UUID, DictationModeDraft> {};

    ui::View body() const;
};

// The page of the `modes` section, bound to the model of the environment.
struct DictationModesPage {
    ui::View body() const;
};

} // namespace lumora
