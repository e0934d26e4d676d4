#include "ui/pages/library/ScratchpadPage.hpp"

#include <algorithm>

#include "account/PolishAction.hpp"
#include "app/LumoraModel.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

namespace {

constexpr double kPickerMaxWidth = 280;
constexpr double kLineGap = 10;

ui::View toolbar(std::shared_ptr<LumoraModel> const& model)
{
    auto const& library = model->library();
    std::vector<ui::PickerOption> options;
    for (auto const& note : *library.scratchpadNotes)
        options.push_back({ note.id.uuidString(), note.title });
    ui::Binding<std::string> const selection(
        [model] {
            auto const& id = *model->library().selectedScratchpadNoteID;
            return id ? id->uuidString() : std::string();
        },
        [model](std::string chosen) {
            if (auto const id = UUID::parse(chosen)) // a choice of no note is ignored
                model->library().selectScratchpadNote(*id);
        });
    auto const label = componentText("scratchpad.picker.note");
    auto const picker = ui::picker(label, selection, std::move(options))
                            .accessibilityLabel(label)
                            .frame(ui::Frame { .maxWidth = kPickerMaxWidth })
                            .id("scratchpad-picker");
    auto const newNote = ui::button(
        ui::label(componentText("note.action.new"), "plus"), [model] { model->library().createScratchpadNote(); })
                             .buttonStyle(ui::ButtonStyle::prominent)
                             .tint(DesignSystem::accent.resolved())
                             .id("scratchpad-new");
    auto const floating = ui::button(componentText("scratchpad.action.openFloating"), [model] {
        model->showScratchpadPanel();
    }).id("scratchpad-floating");
    return ui::firstFitting(
        { ui::row({ picker, newNote, ui::spacer(), floating }, ui::VAlign::center, kLineGap)
                .id("scratchpad-toolbar-row"),
            ui::column({ picker, newNote, floating }, ui::HAlign::leading, kLineGap).id("scratchpad-toolbar-column") })
        .id("scratchpad-toolbar");
}

ui::View editorPanel(ScratchpadPage const& page, std::shared_ptr<LumoraModel> const& model)
{
    auto const& library = model->library();
    auto const* note = ScratchpadPage::selectedNote(*library.scratchpadNotes, *library.selectedScratchpadNoteID);
    auto const draft = page.titleDraft;
    auto const focus = page.focus;
    ui::Binding<std::string> const title(
        [model, draft, focus] {
            auto const& lib = model->library();
            auto const* current = ScratchpadPage::selectedNote(*lib.scratchpadNotes, *lib.selectedScratchpadNoteID);
            if (!current)
                return std::string();
            auto const& typed = *draft;
            if (focus.is(ScratchpadPage::Field::title) && typed && typed->note == current->id)
                return typed->text;
            return current->title;
        },
        [model, draft](std::string typed) {
            auto const& lib = model->library();
            auto const* current = ScratchpadPage::selectedNote(*lib.scratchpadNotes, *lib.selectedScratchpadNoteID);
            if (!current)
                return; // a stale selection takes no title
            draft.set(ScratchpadPage::TitleDraft { current->id, typed });
            model->library().renameSelectedScratchpadNote(typed);
        });
    auto const titleField = ui::textField(componentText("scratchpad.field.titlePlaceholderLong"), title)
                                .font(ui::Font::forStyle(ui::TextStyle::title3).weighted(ui::FontWeight::semibold))
                                .focused(page.focus, ScratchpadPage::Field::title)
                                .accessibilityLabel(componentText("note.field.titleAria"))
                                .id("scratchpad-title");
    ui::Binding<std::string> const text([model] { return *model->library().scratchpad; },
        [model](std::string value) { model->library().setScratchpadText(value); });
    auto const shape = ui::Shape::rounded(12);
    auto const editor = ui::textEditor(text)
                            .font(ui::Font::system(17))
                            .padding(18)
                            .frame(ui::Frame { .maxWidth = ui::kInfinity, .minHeight = 220, .idealHeight = 310 })
                            .background(DesignSystem::insetFill.resolved().opacity(0.55), shape)
                            .clip(shape)
                            .stroke(shape, DesignSystem::hairline.resolved(), 1)
                            .accessibilityLabel(componentText("note.field.contentAria"))
                            .id("scratchpad-text");
    auto const content = ui::column({ FieldLabel { componentText("note.field.titleAria"), std::nullopt }, titleField,
                                        FieldLabel { componentText("note.field.content"), std::nullopt }, editor },
        ui::HAlign::leading, 8);
    return ui::View(Panel { note ? note->title : componentText("note.action.new"),
                        componentText("scratchpad.panel.autosave"), ui::emptyView(), content })
        .id("scratchpad-editor");
}

ui::View actionLine(std::shared_ptr<LumoraModel> const& model)
{
    auto const& text = *model->library().scratchpad;
    bool const transforming = *model->insertion().isTransforming;
    auto const count = ui::text(ScratchpadPage::characterCountText(text))
                           .font(ui::Font::forStyle(ui::TextStyle::caption))
                           .foreground(DesignSystem::secondaryText.resolved())
                           .id("scratchpad-count");
    auto const save = ui::button(
        componentText("scratchpad.action.saveVersion"), [model] { model->library().saveScratchpadVersion(); })
                          .disabled(!ScratchpadPage::canSaveOrCopy(text))
                          .id("scratchpad-save-version");
    auto const run = [model](PolishAction action) {
        return [model, action] { model->insertion().runAITransform(action, std::nullopt); };
    };
    auto const transform = ui::menu(componentText("scratchpad.action.transform"),
        { ui::button(componentText("transforms.command.concise"), run(PolishAction::concise)).id("transform-concise"),
            ui::button(componentText("transforms.action.summarize"), run(PolishAction::summarize))
                .id("transform-summarize"),
            ui::button(componentText("transforms.command.email"), run(PolishAction::email)).id("transform-email") })
                               .disabled(!ScratchpadPage::canTransform(text, transforming))
                               .id("scratchpad-transform");
    auto const copy = ui::button(componentText("action.button.copy"),
        [model] {
            model->pasteboard().clearContents();
            model->pasteboard().setString(*model->library().scratchpad);
        })
                          .disabled(!ScratchpadPage::canSaveOrCopy(text))
                          .id("scratchpad-copy");
    auto const dictate = ui::button(
        componentText("scratchpad.action.dictateElsewhere"), [model] { model->selectSection(Section::home); })
                             .buttonStyle(ui::ButtonStyle::prominent)
                             .tint(DesignSystem::accent.resolved())
                             .id("scratchpad-dictate");
    return ui::firstFitting(
        { ui::row({ count, save, ui::spacer(), transform, copy, dictate }, ui::VAlign::center, kLineGap)
                .id("scratchpad-actions-row"),
            ui::column({ count, save, transform, copy, dictate }, ui::HAlign::leading, kLineGap)
                .id("scratchpad-actions-column") })
        .id("scratchpad-actions");
}

ui::View versionsPanel(
    ScratchpadNote const& note, std::shared_ptr<LumoraModel> const& model, ActivityCalendar const& calendar)
{
    std::vector<ui::View> rows;
    for (auto const& version : note.versions) {
        auto const id = version.id;
        rows.push_back(ui::row({ ui::column({ ui::text(version.title),
                                                ui::text(ScratchpadPage::versionDateText(version.date, calendar))
                                                    .font(ui::Font::forStyle(ui::TextStyle::caption))
                                                    .foreground(DesignSystem::secondaryText.resolved()) },
                                     ui::HAlign::leading, 2),
                                   ui::spacer(),
                                   ui::button(componentText("scratchpad.versions.restore"),
                                       [model, id] { model->library().restoreScratchpadVersion(id); })
                                       .id("restore-" + id.uuidString()) },
            ui::VAlign::center, 8)
                           .padding({ 4, 0, 4, 0 })
                           .id("version-" + id.uuidString()));
    }
    return ui::View(Panel { componentText("scratchpad.versions.title"), componentText("scratchpad.versions.subtitle"),
                        ui::emptyView(), ui::column(std::move(rows), ui::HAlign::leading, 0) })
        .id("scratchpad-versions");
}

} // namespace

ScratchpadNote const* ScratchpadPage::selectedNote(
    std::vector<ScratchpadNote> const& notes, std::optional<UUID> const& selected)
{
    if (!selected)
        return nullptr;
    auto const found
        = std::find_if(notes.begin(), notes.end(), [&](ScratchpadNote const& note) { return note.id == *selected; });
    return found == notes.end() ? nullptr : &*found;
}

std::string ScratchpadPage::characterCountText(std::string_view text)
{
    return componentText("scratchpad.meta.characters", { { "count", std::to_string(text::graphemeCount(text)) } });
}

std::string ScratchpadPage::versionDateText(Date date, ActivityCalendar const& calendar)
{
    try {
        return text::LocalizedDateFormatter::createFromSkeleton(calendar.localeId, "dMMMjmm", calendar.timeZoneId)
            .format(date);
    } catch (std::exception const&) {
        return text::LocalizedDateFormatter::createFromSkeleton(calendar.localeId, "dMMMjmm", "UTC").format(date);
    }
}

ui::View ScratchpadPage::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const& library = model->library();
    std::vector<ui::View> parts { toolbar(model), editorPanel(*this, model), actionLine(model) };
    if (auto const* note = selectedNote(*library.scratchpadNotes, *library.selectedScratchpadNoteID);
        note && !note->versions.empty())
        parts.push_back(versionsPanel(*note, model, calendar));
    parts.push_back(OperationFeedback { *model->operationMessage });
    auto const draft = titleDraft;
    auto content = ui::column(std::move(parts), ui::HAlign::leading, 18)
                       .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::topLeading() })
                       .onAppear([model] { model->library().reconcileScratchpadNotes(); })
                       // Once the field lets the focus go, it shows the stored title again.
                       .onChange<std::optional<Field>>(
                           focus.get(), [draft](std::optional<Field> const&, std::optional<Field> const& now) {
                               if (!now)
                                   draft.set(std::nullopt);
                           });
    return ProductPage { componentText("scratchpad.header.title"), componentText("scratchpad.page.subtitle"),
        "note.text", ui::emptyView(), std::move(content) };
}

} // namespace lumora
