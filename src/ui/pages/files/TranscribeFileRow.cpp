/*
 * Draws one queued file as a card: a header that is there in every state, and below it a part
 * chosen by the state the item holds. The state is a variant, so exactly one of progress,
 * transcript, failure or nothing appears under the header. The row owns a copy of its item and
 * changes nothing itself; its buttons call the functions it was given. The pill's tone and the
 * word count are free functions that need no view.
 */
#include "ui/pages/files/TranscribeFileRow.hpp"

#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

using Item = TranscribeFileItem;

ui::View rowCaption(std::string text)
{
    return ui::text(std::move(text))
        .font(ui::Font::forStyle(ui::TextStyle::caption))
        .foreground(DesignSystem::secondaryText.resolved());
}

// The name loses its middle when space is short, so its beginning and its extension stay readable.
// The folder loses its beginning, which keeps the directory closest to the file.
ui::View rowHeader(TranscribeFileRow const& row)
{
    auto const& item = row.élément;
    auto const folder = item.url.parent_path().string();
    return ui::row(
        {
            ui::symbol("waveform").foreground(DesignSystem::accent.resolved()).frame(26, std::nullopt),
            ui::column({ ui::text(item.nom)
                               .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::medium))
                               .lineLimit(1)
                               .truncation(ui::Truncation::middle)
                               .id("file-name"),
                           rowCaption(folder).lineLimit(1).truncation(ui::Truncation::head).id("file-folder") },
                ui::HAlign::leading, 3),
            ui::spacer(12),
            ui::View(StatusPill { displayText(item.état), statusTone(item.état) }).id("file-state"),
            ui::button(ui::symbol("xmark"), row.onRemove)
                .buttonStyle(ui::ButtonStyle::borderless)
                .help(componentText("file.row.removeHint"))
                .accessibilityLabel(componentText("file.row.remove", { { "nom", item.nom } }))
                .id("file-remove"),
        },
        ui::VAlign::center, 12);
}

// Only the first four lines are shown, but the word count is taken from the whole transcript.
ui::View finished(TranscribeFileRow const& row, std::string const& text)
{
    return ui::column(
        {
            ui::text(text)
                .font(ui::Font::forStyle(ui::TextStyle::callout))
                .foreground(DesignSystem::secondaryText.resolved())
                .lineLimit(4)
                .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
                .id("file-transcript"),
            ui::row(
                {
                    ui::button(componentText("file.row.copy"), row.onCopy)
                        .help(componentText("file.row.copyHint"))
                        .id("file-copy"),
                    ui::button(componentText("file.row.export"), row.onExport)
                        .help(componentText("file.row.exportHint"))
                        .id("file-save"),
                    ui::spacer(),
                    rowCaption(std::to_string(wordCount(text)) + " mots").id("file-words"),
                },
                ui::VAlign::center, 10),
        },
        ui::HAlign::leading, 8);
}

// Picks the lower part from the item's state. A waiting file matches none of the tests and gets an
// empty view, as would a state added later without a branch here.
ui::View below(TranscribeFileRow const& row)
{
    auto const& item = row.élément;
    if (auto const* running = std::get_if<Item::enCours>(&item.état)) {
        return ui::progress(running->progression)
            .tint(DesignSystem::accent.resolved())
            .accessibilityLabel(componentText("file.row.progress", { { "nom", item.nom } }))
            .id("file-progress");
    }
    if (auto const* done = std::get_if<Item::terminé>(&item.état)) {
        return finished(row, done->texte);
    }
    if (auto const* failed = std::get_if<Item::échec>(&item.état)) {
        // The reason is shown alone because the header already names the file; the accessibility
        // label carries both, so it makes sense when read by itself.
        return ui::label(failed->motif, "exclamationmark.triangle.fill")
            .font(ui::Font::forStyle(ui::TextStyle::caption))
            .foreground(DesignSystem::accentText.resolved())
            .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
            .accessibilityLabel(
                componentText("files.row.failedLabel", { { "name", item.nom }, { "reason", failed->motif } }))
            .id("file-failure");
    }
    return ui::emptyView();
}

} // namespace

// Any state not tested here falls to info, so a new state that needs the user must get its own
// test.
StatusPillTone statusTone(TranscribeFileItem::État const& état)
{
    if (std::holds_alternative<Item::terminé>(état)) {
        return StatusPillTone::ready;
    }
    if (std::holds_alternative<Item::échec>(état)) {
        return StatusPillTone::attention;
    }
    return StatusPillTone::info;
}

// Counts the places where a word begins, so leading, trailing and repeated blanks add nothing: "
// un  deux\n" gives 2, and empty text gives 0.
std::size_t wordCount(std::string const& text)
{
    std::size_t count = 0;
    bool inWord = false;
    for (unsigned char const c : text) {
        // Blanks are the space and codes 9 to 13, from tab to carriage return. Bytes above 127 are
        // not blank, so accented letters in UTF-8 do not split a word, and neither does a no-break
        // space.
        bool const blank = c == ' ' || (c >= '\t' && c <= '\r');
        if (!blank && !inWord) {
            ++count;
        }
        inWord = !blank;
    }
    return count;
}

// The column is stretched to the full width before it goes on the card, so a short file name does
// not make a narrower card.
ui::View TranscribeFileRow::body() const
{
    return workspaceCard(ui::column({ rowHeader(*this), below(*this) }, ui::HAlign::leading, 8)
                             .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() }));
}

} // namespace lumora
