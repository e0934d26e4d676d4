/*
 * Shows the dictation mode rules as a list with an editor for the selected one, and ties both to
 * the library. DictationModesPage reads the rules and wraps the library's actions in closures;
 * DictationModesView puts these, with the binding to the selected rule's draft, into one shared
 * callbacks object that the list, its rows and the detail hold by pointer. Comparing that pointer
 * instead of the closures lets unchanged pieces count as equal. Unsaved drafts live in a map keyed
 * by rule id, so moving to another rule and back keeps them.
 */
#include "ui/pages/library/DictationModesView.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/pages/library/DictationModeEditor.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

using Move = DictationModeEditing::Move;

// Applies only when the list stands beside the detail; stacked, the list takes the full width.
constexpr double listWidth = 300;

using Callbacks = std::shared_ptr<DictationModeCallbacks const>;

// One rule's row, a value of its own: a keystroke in the editor or a change of another rule keeps it whole.
struct ModeRuleRow {
    DictationModeRule rule;
    bool selected = false;
    // The list works out both move flags, so a row need not hold the other rules. A row is redrawn
    // when a reorder changes what it may do, even if its own rule is the same.
    bool canMoveUp = false;
    bool canMoveDown = false;
    // Equality on this shared pointer compares addresses, not contents. Replacing the object
    // instead of refilling it would make every row differ.
    Callbacks callbacks;

    ui::View body() const;
    friend bool operator==(ModeRuleRow const&, ModeRuleRow const&) = default;
};

// The list panel, kept whole while the rules and the selection are unchanged.
struct ModeRuleList {
    std::vector<DictationModeRule> rules;
    std::optional<UUID> selectedID;
    Callbacks callbacks;

    ui::View body() const;
    friend bool operator==(ModeRuleList const&, ModeRuleList const&) = default;
};

// The detail beside or under the list: the editor of the selected rule, or the hint to select one. Holds the
// working copy's value so that an edit renders it again.
struct ModeRuleDetail {
    std::optional<DictationModeRule> selectedRule;
    std::vector<DictationModeRule> rules;
    // body() does not read this member; the editor gets its values through callbacks->draft. It
    // counts only in the comparison below: without it, a keystroke would leave two equal details
    // and the validation message and Save button would lag behind.
    DictationModeDraft draft;
    Callbacks callbacks;

    ui::View body() const;
    friend bool operator==(ModeRuleDetail const&, ModeRuleDetail const&) = default;
};

// The closure keeps the rule's id and the shared callbacks, not the row. It looks up onMove at the
// click, so a row that was kept whole still calls the latest closure.
ui::View moveButton(ModeRuleRow const& row, Move direction)
{
    bool const up = direction == Move::up;
    return ui::button(ui::symbol(up ? "arrow.up" : "arrow.down"),
        [callbacks = row.callbacks, id = row.rule.id, direction] {
            if (callbacks->onMove)
                callbacks->onMove(id, direction);
        })
        .buttonStyle(ui::ButtonStyle::borderless)
        .disabled(!(up ? row.canMoveUp : row.canMoveDown))
        .help(componentText(up ? "modes.action.moveUp" : "modes.action.moveDown"))
        .accessibilityLabel(componentText(
            up ? "modes.action.moveUpNamed" : "modes.action.moveDownNamed", { { "name", row.rule.name } }));
}

ui::View ModeRuleRow::body() const
{
    auto const name = rule.name.empty() ? componentText("modes.rule.unnamed") : rule.name;
    auto texts = ui::column(
        { ui::text(name).font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::medium)),
            ui::text(DictationModeEditing::triggerSummary(rule.trigger) + " · "
                + DictationModeEditing::fieldKindTitle(rule.fieldKind))
                .font(ui::Font::forStyle(ui::TextStyle::caption))
                .foreground(DesignSystem::secondaryText.resolved())
                .fixedSize(false, true) },
        ui::HAlign::leading, 3);
    // The select button wraps only the texts and the spacer. The move and delete buttons are its
    // siblings in the row, so pressing one of them does not go through onSelect.
    auto select = ui::button(
        ui::row({ std::move(texts), ui::spacer(8) }, ui::VAlign::center, 0), [callbacks = callbacks, id = rule.id] {
            if (callbacks->onSelect)
                callbacks->onSelect(id);
        }).buttonStyle(ui::ButtonStyle::plain);
    // Deletion is handed to the confirming button as its action, with the id captured by value
    // like the other actions of the row.
    auto remove = ui::View(ConfirmingDestructiveButton { componentText("modes.delete.title", { { "name", rule.name } }),
                               componentText("modes.delete.detail"), componentText("action.button.delete"),
                               [callbacks = callbacks, id = rule.id] {
                                   if (callbacks->onDelete)
                                       callbacks->onDelete(id);
                               },
                               [] { return ui::symbol("trash"); } })
                      .buttonStyle(ui::ButtonStyle::borderless)
                      .help(componentText("action.button.delete"))
                      .accessibilityLabel(componentText("action.row.delete", { { "name", rule.name } }));
    return workspaceCard(
        ui::row({ std::move(select), moveButton(*this, Move::up), moveButton(*this, Move::down), std::move(remove) },
            ui::VAlign::center, 10),
        selected);
}

ui::View ModeRuleList::body() const
{
    std::vector<ui::View> rows;
    // One place more than there are rules, for the add button that closes the list.
    rows.reserve(rules.size() + 1);
    for (auto const& rule : rules) {
        // With no selection, the empty optional equals no id, so no row is marked. The view id
        // comes from the rule and not from its position, so a row keeps its identity when the rule
        // moves.
        rows.push_back(
            ui::View(ModeRuleRow { rule, selectedID == rule.id, DictationModeEditing::canMove(rule.id, Move::up, rules),
                         DictationModeEditing::canMove(rule.id, Move::down, rules), callbacks })
                .id(rule.id.uuidString()));
    }
    rows.push_back(ui::button(ui::label(componentText("modes.form.addTitle"), "plus"),
        [callbacks = callbacks] {
            if (callbacks->onAdd)
                callbacks->onAdd();
        })
                       .buttonStyle(ui::ButtonStyle::borderless)
                       .foreground(DesignSystem::accent.resolved())
                       .id("mode-add"));
    return Panel { componentText("modes.list.title"), componentText("modes.list.subtitle"), ui::emptyView(),
        ui::column(std::move(rows), ui::HAlign::leading, 10) };
}

ui::View ModeRuleDetail::body() const
{
    // This return comes before the draft binding is used: without a selected rule, workingCopy
    // gives an empty binding that leads to no draft. The hint offers no button, hence the empty
    // title and action.
    if (!selectedRule) {
        return InlineEmpty { "hand.tap", componentText("modes.detail.empty.title"),
            componentText("modes.detail.empty.detail"), std::nullopt, nullptr };
    }
    // The editor gets the binding itself, so its edits go straight to the stored copies. Saving is
    // wrapped to look up onSave at the click.
    return DictationModeEditor { *selectedRule, rules, callbacks->draft,
        [callbacks = callbacks](DictationModeRule rule) {
            if (callbacks->onSave)
                callbacks->onSave(std::move(rule));
        } };
}

// The selected rule's working copy: as saved until a field of it changes. Setting it forgets the copies of rules that
// are gone.
ui::Binding<DictationModeDraft> workingCopy(std::vector<DictationModeRule> const& rules,
    std::optional<DictationModeRule> const& selected, ui::State<std::map<UUID, DictationModeDraft>> const& copies)
{
    if (!selected)
        return {};
    // The ids are taken when the binding is built, and the setter uses them to tell which copies
    // still belong to a rule.
    std::vector<UUID> ids;
    for (auto const& rule : rules)
        ids.push_back(rule.id);
    return ui::Binding<DictationModeDraft>(
        [copies, rule = *selected] {
            // Without a stored copy, the draft is built anew from the saved rule at each read and
            // nothing is written. Once an edit has stored a copy, that copy wins over the saved
            // rule.
            auto const found = copies->find(rule.id);
            return found != copies->end() ? found->second : DictationModeDraft(rule);
        },
        [copies, id = selected->id, ids = std::move(ids)](DictationModeDraft edited) {
            // Works on a copy of the map and sets it whole, so that pruning and the edit land as
            // one change of state. For example, with copies for A, B and C and rules A and C left,
            // editing A drops B, replaces A and keeps C.
            auto kept = *copies;
            std::erase_if(
                kept, [&](auto const& entry) { return std::find(ids.begin(), ids.end(), entry.first) == ids.end(); });
            kept[id] = std::move(edited);
            copies.set(std::move(kept));
        });
}

} // namespace

// Chooses between the empty page and the list with its detail. An empty page calls onAdd directly
// and leaves the shared callbacks untouched.
ui::View DictationModesView::body() const
{
    ui::View content;
    if (rules.empty()) {
        content = InlineEmpty { "wand.and.stars", componentText("modes.empty.title"),
            componentText("modes.empty.detail"), componentText("modes.form.addTitle"), onAdd };
    } else {
        auto const box = *callbacks;
        // Refills the shared object in place, so its address stays the same while its closures and
        // binding are renewed. This has to come before the detail is built, which reads
        // shared->draft. The values are positional: onDelete and onSelect both take an id, so
        // swapping them could go unnoticed.
        auto const selectedID = selectedRule ? std::optional(selectedRule->id) : std::nullopt;
        *box = { onAdd, onDelete, onMove, onSelect, onSave, workingCopy(rules, selectedRule, workingCopies) };
        Callbacks const shared = box;
        // The list and the detail are made by lambdas because each arrangement below needs its own
        // views. Both are built from the same values and edit the same draft.
        auto const list = [&] { return ui::View(ModeRuleList { rules, selectedID, shared }); };
        auto const detail = [&] {
            // The id changes with the selected rule, so the editor of one rule is not taken for
            // that of another. The draft does not depend on it, as it lives in workingCopies.
            return ui::View(ModeRuleDetail { selectedRule, rules, shared->draft.get(), shared })
                .id(selectedRule ? "editor-" + selectedRule->id.uuidString() : std::string("no-selection"));
        };
        ui::Frame fixed;
        fixed.width = listWidth;
        ui::Frame full;
        full.maxWidth = ui::kInfinity;
        // The side-by-side arrangement comes first and is preferred when it fits; otherwise the
        // list goes above the detail.
        content = ui::firstFitting({
            ui::row({ list().frame(fixed), detail().frame(full) }, ui::VAlign::top, 16),
            ui::column({ list().frame(full), detail().frame(full) }, ui::HAlign::leading, 16),
        });
    }
    return ProductPage { componentText("modes.panel.title"), componentText("modes.panel.subtitle"),
        "slider.horizontal.3", ui::emptyView(), std::move(content) };
}

// Connects the view to the model from the environment. The closures capture the model and ask it
// for the library at each call. Selecting only stores the id; the chosen rule comes back through
// selectedDictationModeRule() at the next evaluation. The order of the closures must follow the
// view's fields: add, delete, move, select, save.
ui::View DictationModesPage::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto& library = model->library();
    return DictationModesView {
        *library.dictationModeRules,
        library.selectedDictationModeRule(),
        [model] { model->library().addDictationModeRule(); },
        [model](UUID id) { model->library().deleteDictationModeRule(id); },
        [model](UUID id, Move direction) { model->library().moveDictationModeRule(id, direction); },
        [model](UUID id) { model->library().selectedDictationModeRuleID = id; },
        [model](DictationModeRule rule) { model->library().saveDictationModeRule(std::move(rule)); },
    };
}

} // namespace lumora
