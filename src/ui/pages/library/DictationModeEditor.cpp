/*
 * Draws the form for one rule's draft and turns each control's edit into a whole new draft written
 * back through a single binding. body() stacks triggerRows and effectRows over that binding; text
 * controls write through draftField, pickers through taggedField, which translates between string
 * tags and typed values. From the same draft, body() then builds the candidate rule, validates it,
 * and lets the result choose both the status line and whether Save is enabled. Nothing is stored
 * here between evaluations, so titles, optional rows and the status follow an edit only when
 * body() runs again with the new draft.
 */
#include "ui/pages/library/DictationModeEditor.hpp"

#include <string>
#include <utility>

#include "app/LocalizedCatalogStore.hpp"
#include "app/WritingStyle.hpp"
#include "library/DictationModeEditing.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/components/StatusPill.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

using Draft = DictationModeDraft;

using DraftBinding = ui::Binding<Draft>;

// A binding to one field of the working copy.
template <class T>
ui::Binding<T> draftField(DraftBinding const& draft, T Draft::*field)
{
    // Both closures hold their own copies of the binding and the member pointer, so they stay
    // usable after this function returns. Each read fetches the whole draft and picks out the one
    // field.
    return ui::Binding<T>([draft, field] { return draft.get().*field; },
        [draft, field](T value) {
            // The draft is fetched again at the moment of the write, not when the control was
            // built. Writing back a copy taken earlier would undo edits made to other fields in
            // between.
            auto changed = draft.get();
            changed.*field = std::move(value);
            draft.set(std::move(changed));
        });
}

// A picker's selection as the tag of an enumerated field: `tagOf` and `fromTag` convert.
template <class T, class TagOf, class FromTag>
ui::Binding<std::string> taggedField(DraftBinding const& draft, T Draft::*field, TagOf tagOf, FromTag fromTag)
{
    // Reads and writes go through draftField, so a pick replaces one field and keeps the rest of
    // the draft.
    auto const value = draftField(draft, field);
    return ui::Binding<std::string>([value, tagOf] { return std::string(tagOf(value.get())); },
        [value, fromTag](std::string tag) {
            // The outer optional says only whether the tag was recognised; an unknown tag leaves
            // the field as it was. When T is itself optional, `*parsed` may be an empty value, and
            // setting it clears the field.
            if (auto parsed = fromTag(tag)) {
                value.set(*parsed);
            }
        });
}

// The tag is the displayed title itself, or an empty string for no kind. Offered kinds therefore
// need distinct, non-empty titles: the lookup in triggerRows returns the first kind whose title
// matches.
std::string fieldKindTag(std::optional<FocusedFieldKind> kind)
{
    return kind ? DictationModeEditing::fieldKindTitle(kind) : std::string();
}

// A rule without a style of its own reads as the inherit choice, in the same words as the first
// option of the style picker.
std::string styleChoiceTitle(std::optional<WritingStyle> style)
{
    return style ? displayName(*style, uiLanguageCode()) : componentText("modes.choice.inherit");
}

ui::View wrappingText(ui::View text) { return text.fixedSize(false, true); }

// Gives the name and trigger value fields one common width of 260, so they line up when both are
// shown.
ui::View fixedWidthField(ui::View field)
{
    ui::Frame width;
    width.width = 260;
    return field.frame(width);
}

// Builds the rows that say where a rule applies: name, trigger kind, trigger value, field kind.
// Which rows appear depends on the draft. Changing the kind writes that field alone, so a typed
// trigger value stays in the draft while its row is hidden and shows again when the kind changes
// back.
ui::View triggerRows(DraftBinding const& draft)
{
    // This snapshot supplies the titles and decides which rows exist; the controls read and write
    // through the binding instead.
    auto const current = draft.get();
    std::vector<ui::PickerOption> kinds;
    for (auto kind : DictationModeEditing::allTriggerKinds()) {
        kinds.push_back({ std::string(DictationModeEditing::rawValue(kind)), DictationModeEditing::title(kind) });
    }
    auto const kindTag = taggedField(
        draft, &Draft::kind,
        [](DictationModeEditing::TriggerKind kind) { return DictationModeEditing::rawValue(kind); },
        [](std::string const& tag) -> std::optional<DictationModeEditing::TriggerKind> {
            // Matching against the same list that filled the options means that only a listed kind
            // can be stored.
            for (auto kind : DictationModeEditing::allTriggerKinds()) {
                if (DictationModeEditing::rawValue(kind) == tag) {
                    return kind;
                }
            }
            return std::nullopt;
        });
    std::vector<ui::View> rows;
    rows.push_back(
        SettingRow { componentText("modes.field.name"), std::nullopt, componentText("modes.field.nameHint"), false,
            fixedWidthField(ui::textField(componentText("modes.field.namePlaceholder"), draftField(draft, &Draft::name))
                                .accessibilityLabel(componentText("modes.field.nameLabel")))
                .id("mode-name") });
    rows.push_back(SettingRow { componentText("modes.field.trigger"), DictationModeEditing::title(current.kind),
        std::nullopt, true,
        ui::picker(componentText("modes.field.triggerLabel"), kindTag, kinds).fixedSize().id("mode-trigger") });
    // A fallback rule has no value to match on, so its row is left out. For the other kinds the
    // placeholder shows the expected form: an application identifier for an application trigger, a
    // host name otherwise.
    if (current.kind != DictationModeEditing::TriggerKind::fallback) {
        auto const placeholder
            = current.kind == DictationModeEditing::TriggerKind::application ? "com.apple.Notes" : "docs.exemple.fr";
        rows.push_back(SettingRow { componentText("modes.field.triggerValue"), std::nullopt,
            componentText("modes.field.triggerValueHint"), true,
            fixedWidthField(ui::textField(placeholder, draftField(draft, &Draft::triggerValue))
                                .accessibilityLabel(componentText("modes.field.triggerValue")))
                .id("mode-trigger-value") });
    }
    // The first option carries the empty tag and stands for a rule without a field kind, matching
    // what fieldKindTag gives for nullopt.
    std::vector<ui::PickerOption> fieldKinds { { "", DictationModeEditing::fieldKindTitle(std::nullopt) } };
    for (auto kind : DictationModeEditing::offeredFieldKinds()) {
        fieldKinds.push_back({ fieldKindTag(kind), DictationModeEditing::fieldKindTitle(kind) });
    }
    auto const fieldKindSelection = taggedField(draft, &Draft::fieldKind, fieldKindTag,
        [](std::string const& tag) -> std::optional<std::optional<FocusedFieldKind>> {
            if (tag.empty()) {
                // std::in_place builds a filled outer optional around an empty inner one:
                // recognised, with no kind. Picking the first option thus reaches value.set and
                // clears the field. A plain std::nullopt would mean an unknown tag, and the pick
                // would be ignored.
                return std::optional<std::optional<FocusedFieldKind>>(std::in_place);
            }
            for (auto kind : DictationModeEditing::offeredFieldKinds()) {
                if (fieldKindTag(kind) == tag) {
                    return std::optional(kind);
                }
            }
            return std::nullopt;
        });
    // One title serves as the row's detail, the picker's spoken value and, lowercased, the word
    // put into the scope sentence below.
    auto const fieldKindTitle = DictationModeEditing::fieldKindTitle(current.fieldKind);
    rows.push_back(SettingRow { componentText("modes.field.fieldKind"), fieldKindTitle, std::nullopt, true,
        ui::picker(componentText("modes.field.fieldKind"), fieldKindSelection, fieldKinds)
            .fixedSize()
            .accessibilityLabel(componentText("modes.field.fieldKindLabel"))
            .accessibilityValue(fieldKindTitle)
            .id("mode-field-kind") });
    // The scope note appears only once a field kind is chosen, since its sentence needs a kind to
    // name.
    if (current.fieldKind) {
        rows.push_back(ui::row({ ui::symbol("scope"),
                                   wrappingText(ui::text(componentText("modes.field.fieldKindScope",
                                       { { "kind", text::lowercased(fieldKindTitle) } }))) },
            ui::VAlign::top, 6)
                           .font(ui::Font::system(11))
                           .foreground(DesignSystem::secondaryText.resolved()));
    }
    return ui::column(std::move(rows), ui::HAlign::leading, 0);
}

// Builds the rows that say what a rule does: writing style, insertion and free instruction. Every
// row is present whatever the draft holds, unlike in triggerRows.
ui::View effectRows(DraftBinding const& draft)
{
    auto const current = draft.get();
    std::vector<ui::PickerOption> styles { { "", componentText("modes.choice.inherit") } };
    for (auto style : allWritingStyles()) {
        styles.push_back({ std::string(rawValue(style)), displayName(style, uiLanguageCode()) });
    }
    // Follows the nested optional convention of the field kind picker: the empty tag clears the
    // style so that it is inherited, a known raw value sets it, and an unrecognised one leaves the
    // draft alone. Tags are raw values, so they do not change with the interface language.
    auto const styleSelection = taggedField(
        draft, &Draft::writingStyle,
        [](std::optional<WritingStyle> style) { return style ? std::string(rawValue(*style)) : std::string(); },
        [](std::string const& tag) -> std::optional<std::optional<WritingStyle>> {
            if (tag.empty()) {
                return std::optional<std::optional<WritingStyle>>(std::in_place);
            }
            if (auto style = writingStyleFromRaw(tag)) {
                return std::optional(*style);
            }
            return std::nullopt;
        });
    std::vector<ui::PickerOption> insertions;
    for (auto insertion : Draft::allInsertions()) {
        insertions.push_back({ std::string(Draft::rawValue(insertion)), componentText(Draft::titleKey(insertion)) });
    }
    // An insertion has no empty choice, so a single optional is enough here: a value when the tag
    // matches, nullopt when it should be ignored.
    auto const insertionSelection = taggedField(
        draft, &Draft::insertion, [](Draft::Insertion insertion) { return Draft::rawValue(insertion); },
        [](std::string const& tag) -> std::optional<Draft::Insertion> {
            for (auto insertion : Draft::allInsertions()) {
                if (Draft::rawValue(insertion) == tag) {
                    return insertion;
                }
            }
            return std::nullopt;
        });
    auto const shape = ui::Shape::rounded(8, true);
    ui::Frame editorHeight;
    // 72 is a least height, not a fixed one, and the unbounded maximum width lets the editor fill
    // the column.
    editorHeight.minHeight = 72;
    editorHeight.maxWidth = ui::kInfinity;
    return ui::column(
        { SettingRow { componentText("modes.field.style"), styleChoiceTitle(current.writingStyle), std::nullopt, true,
              ui::picker(componentText("modes.field.style"), styleSelection, styles).fixedSize().id("mode-style") },
            SettingRow { componentText("modes.field.insertion"), componentText(Draft::titleKey(current.insertion)),
                std::nullopt, true,
                ui::picker(componentText("modes.field.insertion"), insertionSelection, insertions)
                    .fixedSize()
                    .id("mode-insertion") },
            ui::column(
                { FieldLabel { componentText("modes.field.instruction"), componentText("modes.field.instructionHint") },
                    ui::textEditor(draftField(draft, &Draft::instruction))
                        .accessibilityLabel(componentText("modes.field.instructionLabel"))
                        .frame(editorHeight)
                        .padding(8)
                        .background(DesignSystem::primary.resolved().opacity(0.035), shape)
                        .clip(shape)
                        .id("mode-instruction") },
                ui::HAlign::leading, 6)
                .padding({ 12, 0, 0, 0 }) },
        ui::HAlign::leading, 0);
}

} // namespace

// Evaluates the draft once into a candidate, so that the message, the summary and the saved rule
// all describe the same values.
ui::View DictationModeEditor::body() const
{
    auto const candidate = draft.get().rule(rule.id);
    // The full list goes in with the candidate because a rule is judged beside the others, not on
    // its own. An empty result means that nothing refuses it.
    auto const message = DictationModeEditing::validationMessage(candidate, allRules);
    ui::View status = message ? ui::View(OperationFeedback { message })
                              : ui::View(StatusPill { DictationModeEditing::triggerSummary(candidate.trigger) + " · "
                                      + DictationModeEditing::fieldKindTitle(candidate.fieldKind),
                                  StatusPillTone::info });
    // The button captures the candidate that was just validated, by value. A click therefore saves
    // exactly what the status line describes, and the button is disabled from the same message, so
    // the two cannot disagree within one evaluation.
    auto save = ui::button(componentText("action.button.save"), [onSave = onSave, candidate] { onSave(candidate); })
                    .buttonStyle(ui::ButtonStyle::prominent)
                    .tint(DesignSystem::accent.resolved())
                    .disabled(message.has_value())
                    .id("mode-save");
    auto footer
        = ui::column({ std::move(status), ui::row({ ui::spacer(), std::move(save) }) }, ui::HAlign::leading, 10);
    return Panel { componentText("modes.editor.title"), componentText("modes.editor.subtitle"), ui::emptyView(),
        ui::column({ triggerRows(draft), effectRows(draft), std::move(footer) }, ui::HAlign::leading, 14) };
}

} // namespace lumora
