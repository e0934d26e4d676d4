/*
 * Shows the user's custom transforms as cards, lets one be edited in place, and provides the sheet
 * that creates a new one. The edit button copies a transform into the page's edit fields and marks
 * it as being edited; the section then draws the editor in that card instead of the row. Saving
 * sends the edit fields to the model's insertion state and clears the mark, while cancelling just
 * clears it. The creation sheet works on bindings of its own and leaves creating and closing to
 * its callbacks.
 */
#include "ui/pages/transforms/CustomTransforms.hpp"

#include <set>

#include "account/PolishAction.hpp"
#include "app/LumoraModel.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/Layout.hpp"
#include "platform/ui/Modifiers.hpp"
#include "platform/ui/Views.hpp"
#include "system/ShortcutRecorderView.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/pages/transforms/TransformsPage.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

using Model = std::shared_ptr<LumoraModel>;

// Shared by the editor and the creation sheet, so both recorders keep the same size: 160 to 220
// wide and at least 38 high.
ui::Frame recorderFrame() { return ui::Frame { .minWidth = 160, .idealWidth = 220, .maxWidth = 220, .minHeight = 38 }; }

// Built from the transform's ID, not its name, so renaming a transform or giving two the same name
// does not disturb the cards.
std::string cardId(CustomTransform const& transform) { return "custom-" + transform.id.uuidString(); }

// `blocking` matters here by its presence alone: with a message the run button is disabled, while
// edit and delete stay available. The text itself is not shown in the row.
ui::View customTransformRow(Model const& model, ProductPages::Transforms const& page, CustomTransform const& transform,
    std::optional<std::string> const& blocking)
{
    auto const secondary = DesignSystem::secondaryText.resolved();
    std::vector<ui::View> texts {
        ui::text(transform.name).font(ui::Font::forStyle(ui::TextStyle::headline)),
        ui::text(transform.instruction)
            .font(ui::Font::forStyle(ui::TextStyle::caption))
            .foreground(secondary)
            .lineLimit(2),
        ui::text(componentText("transforms.custom.row.spokenHint", { { "name", transform.name } }))
            .font(ui::Font::forStyle(ui::TextStyle::caption2))
            .foreground(secondary),
    };
    // A transform without a shortcut gets no hint line, so the column is one line shorter.
    if (transform.shortcut)
        texts.push_back(ui::text(
            componentText("transforms.custom.row.shortcutHint", { { "shortcut", transform.shortcut->displayName() } }))
                            .font(ui::Font::forStyle(ui::TextStyle::caption2))
                            .foreground(secondary)
                            .id("shortcut-hint"));
    // Copied because `transform` refers to an element of the library's list, while the button's
    // closure lives on with the view and the list may change meanwhile.
    auto const instruction = transform.instruction;
    auto run = ui::button(componentText("transforms.custom.row.run"),
        [model, instruction] { model->insertion().runAITransform(PolishAction::custom, instruction); })
                   .disabled(blocking.has_value())
                   .accessibilityLabel(componentText("transforms.custom.row.runAria", { { "name", transform.name } }))
                   .id("run");
    auto edit = ui::button(ui::symbol("pencil"),
        [page, transform] {
            // The edit fields are filled before editingTransform is set, because that last step is
            // what turns the card into an editor. In the other order the editor could open on the
            // texts of a card edited earlier. There is one set of fields for the page, so starting
            // to edit a second card replaces unsaved changes to the first.
            page.editName.set(transform.name);
            page.editInstruction.set(transform.instruction);
            page.editShortcut.set(transform.shortcut);
            page.editingTransform.set(transform);
        })
                    .buttonStyle(ui::ButtonStyle::borderless)
                    .help(componentText("modes.rule.edit"))
                    .accessibilityLabel(componentText("action.row.edit", { { "name", transform.name } }))
                    .id("edit");
    // The ID is enough for deletion, so the confirmed action does not depend on the list element
    // still being there.
    auto const id = transform.id;
    auto remove = ui::View(
        ConfirmingDestructiveButton { componentText("transforms.custom.confirm.deleteTitle"),
            componentText("transforms.custom.confirm.deleteMessage", { { "name", transform.name } }), "Supprimer",
            [model, id] { model->insertion().deleteCustomTransform(id); }, [] { return ui::symbol("trash"); } })
                      .accessibilityLabel(componentText("action.row.delete", { { "name", transform.name } }))
                      .id("delete");
    return ui::row({ ui::column(std::move(texts), ui::HAlign::leading, 4), ui::spacer(0), run, edit, remove });
}

ui::View customTransformEditor(
    Model const& model, ProductPages::Transforms const& page, CustomTransform const& transform)
{
    auto const shape = ui::Shape::rounded(8);
    // Read once for this build: it decides both the recorder's placeholder text and whether the
    // remove button appears.
    auto const shortcut = *page.editShortcut;
    std::vector<ui::View> line {
        ui::View(ShortcutRecorderView {
                     ui::Binding<GlobalShortcut>(
                         [page] { return page.editShortcut->value_or(GlobalShortcut::defaultDictation()); },
                         [](GlobalShortcut) {}),
                     shortcut ? std::nullopt : std::optional<std::string>(componentText("shortcut.recorder.optional")),
                     componentText("transforms.custom.shortcut.editAria", { { "name", *page.editName } }), [] {},
                     [page](std::set<ShortcutModifier> const& modifiers, ShortcutKey key) {
                         // This changes the page's edit field alone. The stored transform keeps
                         // its old shortcut until save, so cancelling drops the new one.
                         page.editShortcut.set(GlobalShortcut { modifiers, key });
                     },
                     [] {} })
            .frame(recorderFrame())
            .id("edit-recorder"),
    };
    // Removing sets the field to no value, which save then passes on as a transform without a
    // shortcut.
    if (shortcut)
        line.push_back(ui::button(
            componentText("transforms.custom.shortcut.remove"), [page] { page.editShortcut.set(std::nullopt); })
                           .buttonStyle(ui::ButtonStyle::borderless)
                           .id("edit-remove-shortcut"));
    return ui::column(
        {
            ui::textField(componentText("modes.field.name"), page.editName.binding()).id("edit-name"),
            ui::textEditor(page.editInstruction.binding())
                .padding(8)
                .frame(ui::Frame { .maxWidth = ui::kInfinity, .minHeight = 70 })
                .background(DesignSystem::primary.resolved().opacity(0.035), shape)
                .clip(shape)
                .id("edit-instruction"),
            ui::row(std::move(line)),
            ui::row({ ui::spacer(0),
                ui::button(componentText("action.button.cancel"), [page] { page.editingTransform.set(std::nullopt); })
                    .id("edit-cancel"),
                ui::button(componentText("action.button.save"),
                    [model, page, id = transform.id] {
                        // The fields are read when the button is pressed, not when the editor is
                        // built, so the latest typing is saved. They must be read before the
                        // editor is dismissed on the next line.
                        model->insertion().updateCustomTransform(
                            id, *page.editName, *page.editInstruction, *page.editShortcut);
                        page.editingTransform.set(std::nullopt);
                    })
                    .buttonStyle(ui::ButtonStyle::prominent)
                    .tint(DesignSystem::accent.resolved())
                    .id("edit-save") }),
        },
        ui::HAlign::leading, 10);
}

} // namespace

// Name and instruction must each hold something besides spaces and line breaks: "Summary" with an
// instruction of "  " is refused. The shortcut is optional and not examined.
bool TransformCreationSheet::canCreate() const
{
    return !text::trimmingWhitespaceAndNewlines(name.get()).empty()
        && !text::trimmingWhitespaceAndNewlines(instruction.get()).empty();
}

ui::View TransformCreationSheet::body() const
{
    // The closures below outlive this call, so they capture a copy of the sheet with its bindings
    // and callbacks instead of `this`.
    auto const self = *this;
    auto const secondary = DesignSystem::secondaryText.resolved();
    auto const shape = ui::Shape::rounded(10);
    // The recorder shows the chosen shortcut, or the draft when there is none. Recording a
    // combination sets both; removing it clears just the shortcut, so the recorder goes on showing
    // the last combination from the draft although the new transform would have none.
    std::vector<ui::View> line {
        ui::View(ShortcutRecorderView {
                     ui::Binding<GlobalShortcut>(
                         [self] { return self.shortcut.get().value_or(self.draft.get()); }, [](GlobalShortcut) {}),
                     componentText("shortcut.recorder.optional"), componentText("transforms.custom.field.shortcutAria"),
                     [] {},
                     [self](std::set<ShortcutModifier> const& modifiers, ShortcutKey key) {
                         GlobalShortcut const captured { modifiers, key };
                         self.draft.set(captured);
                         self.shortcut.set(captured);
                     },
                     [] {} })
            .frame(recorderFrame())
            .id("sheet-recorder"),
    };
    if (shortcut.get())
        line.push_back(ui::button(componentText("action.button.remove"), [self] { self.shortcut.set(std::nullopt); })
                           .buttonStyle(ui::ButtonStyle::borderless)
                           .id("sheet-remove-shortcut"));
    auto const fields = ui::column(
        {
            FieldLabel {
                componentText("transforms.custom.field.name"), componentText("transforms.custom.field.nameDetail") },
            ui::textField(componentText("transforms.custom.field.nameHint"), name)
                .accessibilityLabel(componentText("transforms.custom.field.nameAria"))
                .id("sheet-name"),
            FieldLabel { componentText("transforms.custom.instruction"),
                componentText("transforms.custom.field.instructionDetail") },
            ui::textEditor(instruction)
                .padding(10)
                .frame(ui::Frame { .maxWidth = ui::kInfinity, .minHeight = 88 })
                .background(DesignSystem::insetFill.resolved().opacity(0.55), shape)
                .clip(shape)
                .stroke(shape, DesignSystem::hairline.resolved(), 1)
                .accessibilityLabel(componentText("transforms.custom.field.instructionAria"))
                .id("sheet-instruction"),
            FieldLabel { componentText("transforms.custom.field.shortcut"),
                componentText("transforms.custom.field.shortcutDetail") },
            ui::row(std::move(line)),
        },
        ui::HAlign::leading, 12)
                            .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() });
    // Worked out once for this build and captured by value, so the create button reflects the
    // texts as they were when the body was built.
    bool const enabled = canCreate();
    auto const actions = AdaptiveActionLine {
        [self] {
            return ui::button(componentText("action.button.cancel"), self.onCancel)
                .buttonStyle(ui::ButtonStyle::bordered)
                .cancelAction()
                .id("sheet-cancel");
        },
        [self, enabled] {
            return ui::button(componentText("transforms.custom.action.create"), self.onCreate)
                .buttonStyle(ui::ButtonStyle::prominent)
                .tint(DesignSystem::accent.resolved())
                .disabled(!enabled)
                .id("sheet-create");
        },
    };
    // Title, subtitle and buttons stay outside the scroll view. The fields scroll once they pass
    // 320, so create and cancel remain reachable.
    return ui::column(
        {
            ui::text(componentText("transforms.custom.sheet.title"))
                .font(ui::Font::system(22, ui::FontWeight::semibold))
                .accessibilityTrait("header"),
            ui::text(componentText("transforms.custom.sheet.subtitle"))
                .font(ui::Font::forStyle(ui::TextStyle::caption))
                .foreground(secondary)
                .fixedSize(false, true),
            ui::scroll(fields).frame(ui::Frame { .maxHeight = 320 }),
            ui::color(DesignSystem::hairline.resolved()).frame(std::nullopt, 1),
            ui::View(actions),
        },
        ui::HAlign::leading, 12)
        .padding(20)
        .frame(460, std::nullopt)
        .background(DesignSystem::canvas.resolved())
        .id("transform-sheet");
}

ui::View customTransformsSection(
    Model const& model, ProductPages::Transforms const& page, std::optional<std::string> const& blockingMessage)
{
    std::vector<ui::View> children {
        ui::text(componentText("transforms.custom.sheet.title"))
            .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::semibold)),
        ui::text(componentText("transforms.custom.sheet.subtitle"))
            .font(ui::Font::forStyle(ui::TextStyle::caption))
            .foreground(DesignSystem::secondaryText.resolved()),
    };
    // A copy of the page's mark, taken once, so each card in the loop is compared with the same
    // value.
    auto const editing = *page.editingTransform;
    auto const& transforms = *model->library().customTransforms;
    for (auto const& transform : transforms) {
        // Compared by ID, so a transform whose name or instruction has changed since editing began
        // is still recognised. If the marked transform is no longer in the list, no card shows the
        // editor.
        bool const edited = editing && editing->id == transform.id;
        auto const inside = edited ? customTransformEditor(model, page, transform)
                                   : customTransformRow(model, page, transform, blockingMessage);
        // Row and editor sit in the same card with the same identifier, so switching between them
        // changes the content and not the card.
        children.push_back(
            workspaceCard(ui::column({ inside }, ui::HAlign::leading, 10)
                              .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() }))
                .id(cardId(transform)));
    }
    if (transforms.empty()) {
        // `page` is a reference parameter, so the button's closure takes a copy. Pressing it sets
        // a flag on the page; the sheet itself is not built here.
        auto const self = page;
        children.push_back(ui::View(
            InlineEmpty { "wand.and.stars", componentText("transforms.custom.empty.title"),
                componentText("transforms.custom.empty.detail"), componentText("transforms.custom.action.create"),
                [self] {
                    self.isPresentingNewTransform.set(true);
                } }).id("custom-empty"));
    }
    // The children are returned as a group, which leaves their arrangement to the view that
    // contains the section.
    return ui::group(std::move(children));
}

} // namespace lumora
