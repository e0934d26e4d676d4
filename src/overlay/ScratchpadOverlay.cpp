/*
 * Shows the scratchpad in a floating panel, with the note list on the left and the editor on the
 * right. The controller builds the panel on first use and gives it a new content view at each
 * show(). Both panes read the notes and the selection from the model's library, and their buttons
 * and fields call back into it, so they keep no copy of the notes. The view is split in two so
 * that the chosen appearance is set outside the part that resolves colours.
 */
#include "overlay/ScratchpadOverlay.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "platform/text/RelativeDateText.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

// The language is read at each call, so text built in a redraw uses the current one.
std::string tr(std::string_view key) { return localizedText(key, uiLanguageCode()); }

ui::View noteRow(std::shared_ptr<LumoraModel> const& model, ScratchpadNote const& note, bool selected, Date now)
{
    ui::Frame wide;
    wide.maxWidth = ui::kInfinity;
    wide.alignment = ui::Alignment::leading();
    auto const label
        = ui::column({ ui::text(note.title).lineLimit(1),
                         ui::text(text::relativeDateText(note.updatedAt, now, ui::environment(ui::env::locale)))
                             .font(ui::Font::forStyle(ui::TextStyle::caption2))
                             .foreground(designSecondaryText.resolved()) },
            ui::HAlign::leading, 3)
              .frame(wide)
              .padding(8)
              .background(selected ? designAccent.resolved().opacity(0.14) : ui::Color::clear())
              .clip(ui::Shape::rounded(8, true));
    // The click comes later, when the list may have changed, so the callback keeps the id and not
    // a reference to the note.
    auto const id = note.id;
    return ui::button(label, [model, id] { model->library().selectScratchpadNote(id); })
        .buttonStyle(ui::ButtonStyle::plain)
        .selected(selected)
        .id(note.id.uuidString());
}

ui::View notesPane(std::shared_ptr<LumoraModel> const& model)
{
    // One reading of the clock serves the whole list, so that the rows' relative dates are
    // measured from the same instant.
    auto const now = model->mainExecutor().clock().now();
    auto const selected = *model->library().selectedScratchpadNoteID;
    std::vector<ui::View> rows;
    for (auto const& note : *model->library().scratchpadNotes) {
        rows.push_back(noteRow(model, note, selected == note.id, now));
    }
    auto const header = ui::row(
        { ui::text(tr("scratchpad.notes.title")).font(ui::Font::forStyle(ui::TextStyle::headline)), ui::spacer(),
            ui::button(ui::symbol("plus"), [model] { model->library().createScratchpadNote(); })
                .help(tr("scratchpad.action.newNote"))
                .id("newNote") },
        ui::VAlign::center);
    ui::Frame width;
    width.minWidth = 145;
    width.idealWidth = 190;
    return ui::column(
        { header, ui::scroll(ui::column(std::move(rows), ui::HAlign::center, 4)) }, ui::HAlign::leading, 8)
        .padding(12)
        .frame(width);
}

// Edits the selected note through the library. The title is looked up by id in the note list,
// while the text comes from the library's scratchpad value. When no note matches the selection,
// the title field is empty.
ui::View editorPane(std::shared_ptr<LumoraModel> const& model)
{
    std::string title;
    auto const selected = *model->library().selectedScratchpadNoteID;
    for (auto const& note : *model->library().scratchpadNotes) {
        if (selected == note.id) {
            title = note.title;
        }
    }
    // The getter returns the title found in this redraw, so a rename shows once the pane is built
    // again. The text binding below reads the library each time instead.
    ui::Binding<std::string> const titleBinding([title] { return title; },
        [model](std::string value) { model->library().renameSelectedScratchpadNote(value); });
    ui::Binding<std::string> const textBinding([model] { return *model->library().scratchpad; },
        [model](std::string value) { model->library().setScratchpadText(value); });
    // The deletion is handed to the confirming button as a callback, so drawing the pane or
    // building the button does not run it.
    auto const remove = ConfirmingDestructiveButton { tr("note.delete.confirmTitle"),
        tr("scratchpad.delete.confirmMessage"), "Supprimer",
        [model] { model->library().deleteSelectedScratchpadNote(); }, [] { return ui::symbol("trash"); } };
    auto const titleRow = ui::row(
        { ui::textField(tr("scratchpad.field.titlePlaceholder"), titleBinding)
                .font(ui::Font::forStyle(ui::TextStyle::headline))
                .id("title"),
            ui::button(ui::symbol("clock.arrow.circlepath"), [model] { model->library().saveScratchpadVersion(); })
                .help(tr("scratchpad.action.saveVersion"))
                .id("saveVersion"),
            ui::View(remove).help(tr("scratchpad.action.deleteNote")).id("deleteNote") },
        ui::VAlign::center);
    std::string const content = *model->library().scratchpad;
    // Counts characters as a reader sees them: an "e" followed by a combining accent is one,
    // though it takes two code points and three bytes in UTF-8.
    auto const count = std::to_string(text::graphemeCount(content));
    auto const footer
        = ui::row({ ui::text(library::replacingPlaceholder(tr("scratchpad.meta.charactersCount"), "count", count))
                          .font(ui::Font::forStyle(ui::TextStyle::caption))
                          .foreground(designSecondaryText.resolved())
                          .id("count"),
                      ui::spacer(),
                      ui::button(tr("action.button.copy"),
                          [model] {
                              // A pasteboard is cleared before new content is written, so that
                              // older types do not stay beside the new string. The text is read at
                              // the click, not taken from the redraw that drew the button.
                              auto& pasteboard = model->pasteboard();
                              pasteboard.clearContents();
                              pasteboard.setString(*model->library().scratchpad);
                          })
                          .disabled(content.empty())
                          .id("copy") },
            ui::VAlign::center);
    // The editor takes the width left over, while the list prefers 190 points. Their minimums of
    // 250 and 145 add up to 395 points for the row.
    ui::Frame width;
    width.minWidth = 250;
    width.maxWidth = ui::kInfinity;
    return ui::column({ titleRow, ui::textEditor(textBinding).font(ui::Font::system(16)).id("editor"), footer },
        ui::HAlign::leading, 10)
        .padding(16)
        .frame(width);
}

// Drawn inside the appearance the model chooses, so that its colours resolve in it.
struct ScratchpadFloatingContent {
    std::shared_ptr<LumoraModel> model;
    ui::View body() const
    {
        ui::Frame fill;
        fill.maxWidth = ui::kInfinity;
        fill.maxHeight = ui::kInfinity;
        return ui::row({ notesPane(model), editorPane(model) }, ui::VAlign::top, 0)
            .frame(fill)
            .background(designWindowBackground.resolved());
    }
};

} // namespace

ui::View ScratchpadFloatingView::body() const
{
    // The content is wrapped and its body not called here, so its colours resolve after the colour
    // scheme below is in place. The system mode sets none and keeps the inherited scheme.
    ui::View content = ScratchpadFloatingContent { model };
    switch (*model->appearanceMode) {
    case AppearanceMode::system:
        return content;
    case AppearanceMode::light:
        return content.environment(ui::env::colorScheme, ui::ColorScheme::light);
    case AppearanceMode::dark:
        return content.environment(ui::env::colorScheme, ui::ColorScheme::dark);
    }
    return content;
}

ScratchpadOverlayController::ScratchpadOverlayController(
    appkit::WindowRegistry& windows, appkit::Screens& screens, MainExecutor& main)
    : windows_(windows)
    , screens_(screens)
    , main_(main)
{
}

// Opens the panel or brings the existing one forward. The model must not be null, as it is used at
// once.
void ScratchpadOverlayController::show(std::shared_ptr<LumoraModel> model)
{
    // Done before the content is set, so that the panes start from the reconciled notes.
    model->library().reconcileScratchpadNotes();
    // A panel that already exists is used again, so its creation settings and centring are not
    // applied a second time and it can keep the place and size the user gave it.
    if (!panel_) {
        using namespace appkit::windowStyle;
        panel_ = std::make_unique<appkit::Panel>(windows_, screens_, main_,
            ui::Rect { 0, 0, contentSize.width, contentSize.height }, titled | closable | resizable | utilityWindow);
        panel_->title = tr("scratchpad.window.title");
        panel_->level = appkit::windowLevel::floating;
        // Lets the panel appear on every space and beside a full-screen window.
        panel_->collectionBehavior
            = appkit::collectionBehavior::canJoinAllSpaces | appkit::collectionBehavior::fullScreenAuxiliary;
        // panel_ owns the panel, so closing the window must not release it as well; a later show()
        // would use a freed object.
        panel_->releasedWhenClosed = false;
        panel_->minSize = minimumSize;
        panel_->center();
        panel_->setDelegate(this);
        // Listeners get a panel with its properties and delegate set, but before its content view
        // is set and it is shown. They receive a plain pointer; ownership stays here.
        panelCreated_.emit(panel_.get());
    }
    // Replaced at each call, so the panel shows the model passed this time. The move leaves the
    // local pointer empty, so any use of the model has to come before this.
    panel_->setContentView(ui::View(ScratchpadFloatingView { std::move(model) }));
    panel_->makeKeyAndOrderFront();
}

} // namespace lumora
