/*
 * Renders one history entry as a row with its time, its text and details, and its action buttons,
 * in a wide or a narrow arrangement. body fetches the shared model and asks whether the entry has
 * audio, then content builds the text column and actions builds the buttons with their menu. The
 * button closures capture the model and the entry's id and call the library or insertion state
 * when pressed, so the row changes no entry itself. The expanded and hovering handles are set from
 * closures here, while the flags for raw text, playback and transformation are just read.
 */
#include "ui/pages/activity/HistoryEntryRow.hpp"

#include <utility>
#include <vector>

#include "app/LumoraModel.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "text/WordDiff.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/TransformationDiffView.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

// A text is long above 420 characters, so exactly 420 is still short, whereas the line break limit
// below is already reached at 6.
constexpr std::size_t kLongCharacters = 420;
constexpr std::size_t kLongLineBreaks = 6;
// The line limit of a collapsed row; it applies to short texts too, since the expanded state alone
// lifts it.
constexpr int kCollapsedLines = 7;
ui::Color const kOrange = ui::Color::rgb(1.0, 0.584, 0.0);

ui::View caption(std::string text, ui::Color color)
{
    return ui::text(std::move(text)).font(ui::Font::forStyle(ui::TextStyle::caption)).foreground(color);
}

ui::View plainAction(std::string title, std::function<void()> action)
{
    return ui::button(std::move(title), std::move(action))
        .buttonStyle(ui::ButtonStyle::plain)
        .font(ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::medium))
        .foreground(DesignSystem::accent.resolved());
}

// The label goes to both the tooltip and the accessibility name, because a symbol alone carries no
// words.
ui::View iconButton(std::string symbolName, std::string label, std::function<void()> action)
{
    return ui::button(ui::symbol(std::move(symbolName)), std::move(action))
        .buttonStyle(ui::ButtonStyle::borderless)
        .help(label)
        .accessibilityLabel(label);
}

// Joins the part's name with the entry's UUID, so the parts of one row differ from each other and
// from the same parts of other rows.
std::string rowId(char const* part, Transcript const& item) { return std::string(part) + "-" + item.id.uuidString(); }

// Collects the small items under the text: failure badge, origin, duration, expand and raw text
// switches. They are returned as a list, not as a finished view, because content offers them in
// two arrangements.
std::vector<ui::View> detailItems(HistoryEntryRow const& row, std::shared_ptr<LumoraModel> const& model)
{
    auto const& item = row.item;
    auto const secondary = DesignSystem::secondaryText.resolved();
    std::vector<ui::View> items;
    if (item.isFailure()) {
        items.push_back(
            ui::label(componentText("history.row.recoverBadge"), "exclamationmark.arrow.triangle.2.circlepath")
                .font(ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::semibold))
                .foreground(kOrange));
    }
    if (auto line = HistoryEntryRow::detailLine(item); !line.empty())
        items.push_back(caption(std::move(line), secondary));
    // Tests whether there is a duration, not its size, so a duration of 0 seconds is shown as
    // well.
    if (item.duration)
        items.push_back(caption(
            componentText("history.row.durationSeconds", { { "count", std::to_string(*item.duration) } }), secondary));
    if (HistoryEntryRow::isLong(item.text)) {
        // The lambda copies this handle and reads it again on the press, so it flips the state of
        // that moment rather than the one the button was built with.
        auto const expanded = row.expanded;
        items.push_back(
            plainAction(componentText(*expanded ? "history.action.collapse" : "history.action.expandMore"), [expanded] {
                expanded.set(!*expanded);
            }).id(rowId("expand", item)));
    }
    if (item.hasEditedRawText()) {
        bool const shown = row.rawTextRevealed;
        // The reveal state belongs to the library, so the button asks it to toggle by id; the row
        // receives the outcome through rawTextRevealed.
        items.push_back(plainAction(componentText(shown ? "history.row.showPolished" : "history.row.showRaw"),
            [model, id = item.id] { model->library().toggleRawTextReveal(id); })
                            .help(componentText(shown ? "history.row.showPolishedHelp" : "history.row.showRawHelp"))
                            .accessibilityValue(
                                componentText(shown ? "history.row.rawShownValue" : "history.row.polishedShownValue"))
                            .id(rowId("raw", item)));
    }
    return items;
}

ui::View content(HistoryEntryRow const& row, std::shared_ptr<LumoraModel> const& model)
{
    auto const& item = row.item;
    std::vector<ui::View> parts;
    // No line limit when expanded, otherwise seven lines; the text shown may be the raw one, as
    // shownText decides.
    parts.push_back(ui::text(row.shownText())
                        .font(ui::Font::system(16))
                        .lineLimit(*row.expanded ? std::nullopt : std::optional<int>(kCollapsedLines))
                        .fixedSize(false, true)
                        .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
                        .id(rowId("text", item)));
    auto details = detailItems(row, model);
    if (!details.empty()) {
        // The same items are offered as a row and as a column, the column serving when the row
        // does not fit. Both copy `details`, which is why it must not be moved into the first.
        parts.push_back(ui::firstFitting(
            { ui::row(details, ui::VAlign::center, 10), ui::column(details, ui::HAlign::leading, 5) }));
    }
    // Needs both conditions: a revealed flag on an entry without an edited raw text has no
    // difference to show.
    if (row.rawTextRevealed && item.hasEditedRawText()) {
        auto const [added, removed] = item.aiEditWordCounts();
        parts.push_back(TransformationDiffView { item.aiEditSegments(), added, removed });
    }
    if (item.failureMessage)
        parts.push_back(caption(*item.failureMessage, kOrange));
    return ui::column(std::move(parts), ui::HAlign::leading, 8);
}

// The optional sections add their divider inside their own condition, so a section left out leaves
// no doubled divider behind.
std::vector<ui::View> menuItems(HistoryEntryRow const& row, std::shared_ptr<LumoraModel> const& model, bool hasAudio)
{
    auto const& item = row.item;
    auto const id = item.id;
    // Shortens the entries below: it looks up the catalog text for the key and gives the button no
    // special role unless one is passed.
    auto item_ = [](char const* key, std::function<void()> action, ui::ButtonRole role = ui::ButtonRole::none) {
        return ui::button(componentText(key), std::move(action), role);
    };
    std::vector<ui::View> items;
    items.push_back(
        item_("history.row.openInScratchpad", [model, id] { model->insertion().openHistoryEntryInScratchpad(id); }));
    // Offered when a link loader is set and the text holds an address; the loader is read again
    // from the library when the item is pressed.
    if (model->library().linkLoad && HistoryEntryRow::containsWebAddress(item.text)) {
        items.push_back(item_("history.row.fetchLinks", [model, id] {
            // The reference is taken inside the action, from the captured model, and the spawned
            // task is stored in the library instead of the row.
            auto& library = model->library();
            library.linkTitlesTask = spawn(model->mainExecutor(), library.fetchLinkTitles(id, library.linkLoad));
        }));
    }
    if (item.hasEditedRawText()) {
        items.push_back(ui::divider());
        items.push_back(item_("history.row.undoAi", [model, id] { model->library().restoreRawText(id); }));
        // Disabled while a transformation of the entry runs, so a second one cannot be started
        // from this item.
        items.push_back(item_("history.action.reapplyEnhancement", [model, id] {
            model->library().reapplyAI(id);
        }).disabled(row.transforming));
    }
    if (hasAudio) {
        items.push_back(ui::divider());
        items.push_back(item_("history.row.exportAudio", [model, id] {
            auto& library = model->library();
            library.libraryFileTask = spawn(model->mainExecutor(), library.exportDictationAudio(id));
        }));
    }
    items.push_back(ui::divider());
    items.push_back(item_(
        "history.row.rateZeroEdit", [model, id] { model->insertion().rateHistoryEntry(id, QualityRating::zeroEdit); }));
    items.push_back(item_(
        "history.row.rateEdited", [model, id] { model->insertion().rateHistoryEntry(id, QualityRating::edited); }));
    items.push_back(ui::divider());
    items.push_back(item_(
        "action.button.delete",
        [model, id] {
            // Without confirmation; the audio of the entry stops before the entry goes.
            if (*model->library().playingDictationAudioID == id)
                model->library().stopDictationAudioPlayback();
            model->insertion().deleteHistoryEntry(id);
        },
        ui::ButtonRole::destructive));
    return items;
}

// Recovery appears for failed entries and playback for entries with audio; copy, flag and the menu
// are present regardless, so the row of buttons has at least three.
ui::View actions(HistoryEntryRow const& row, std::shared_ptr<LumoraModel> const& model, bool hasAudio)
{
    auto const& item = row.item;
    auto const id = item.id;
    // An entry without a flag value counts as not flagged.
    bool const flagged = item.isFlagged.value_or(false);
    auto const accent = DesignSystem::accent.resolved();
    auto const primary = DesignSystem::primary.resolved();
    std::vector<ui::View> buttons;
    if (item.isFailure()) {
        buttons.push_back(iconButton("arrow.clockwise", componentText("history.row.recoverAria"),
            [model, id] { model->insertion().recoverFailedDictation(id); })
                              .help(componentText("history.row.recoverHelp"))
                              .foreground(kOrange)
                              .id(rowId("recover", item)));
    }
    if (hasAudio) {
        // The label names what a press will do, not the current state: it says pause while the
        // audio plays.
        auto const label = componentText(row.playing ? "history.row.pauseAudio" : "history.row.playAudio");
        buttons.push_back(iconButton(row.playing ? "pause.circle.fill" : "play.circle", label,
            [model, id] { model->library().toggleDictationAudioPlayback(id); })
                              .foreground(row.playing ? accent : primary)
                              .id(rowId("play", item)));
    }
    buttons.push_back(iconButton("doc.on.doc", componentText("history.action.copyDictation"), [model, id] {
        model->insertion().copyHistoryEntry(id);
    }).id(rowId("copy", item)));
    buttons.push_back(
        iconButton(flagged ? "flag.fill" : "flag", componentText(flagged ? "history.row.unflag" : "history.row.flag"),
            [model, id] { model->insertion().toggleHistoryEntryFlag(id); })
            .foreground(flagged ? accent : primary)
            .id(rowId("flag", item)));
    auto const more = componentText("history.row.moreActions");
    buttons.push_back(
        ui::menu("…", menuItems(row, model, hasAudio)).help(more).accessibilityLabel(more).id(rowId("more", item)));
    // Faded to 0.55 until the pointer is over the row, except that a flagged entry stays at full
    // opacity so its flag stands out. The buttons keep their place in the layout either way.
    return ui::row(std::move(buttons), ui::VAlign::center, 4).opacity(*row.hovering || flagged ? 1 : 0.55);
}

} // namespace

// Counts line breaks directly in the UTF-8 bytes, and counts characters after that if the breaks
// did not already decide. The cheap byte length is compared before the grapheme count, which has
// to walk the text.
bool HistoryEntryRow::isLong(std::string_view text)
{
    std::size_t breaks = 0;
    // Stops at the sixth break, since further ones cannot change the answer.
    for (std::size_t i = 0; i < text.size() && breaks < kLongLineBreaks; ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and never equal 0xC2 or 0xE2,
        // hence the cast.
        auto const c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f') {
            ++breaks;
        } else if (c == '\r') {
            ++breaks;
            // Skips the line feed of a CR LF pair so it counts once: "a\r\nb\r\nc" has two breaks,
            // not four.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            ++breaks; // next line
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
            && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            ++breaks; // line or paragraph separator
            // Steps over the two remaining bytes of the sequence; the loop's own increment covers
            // the first.
            i += 2;
        }
    }
    // Fewer bytes than the limit cannot hold more characters than it.
    return breaks >= kLongLineBreaks || (text.size() > kLongCharacters && text::graphemeCount(text) > kLongCharacters);
}

// Joins application name, language and provider, in this order, leaving out missing and empty
// ones. With the name "Notes", an empty language and the provider "local" it gives "Notes ·
// local"; with none of them it is empty, and detailItems then adds no caption.
std::string HistoryEntryRow::detailLine(Transcript const& entry)
{
    std::string line;
    // Pointers into the entry, null for a missing part, so nothing is copied until a part is
    // appended.
    for (auto const* part : { entry.targetApplication ? &entry.targetApplication->name : nullptr,
             entry.language ? &*entry.language : nullptr, entry.provider ? &*entry.provider : nullptr }) {
        if (!part || part->empty())
            continue;
        // The separator goes before a part and just when something precedes it, so skipped parts
        // leave no stray dots.
        if (!line.empty())
            line += " · ";
        line += *part;
    }
    return line;
}

bool HistoryEntryRow::containsWebAddress(std::string_view text)
{
    try {
        // Compiled on the first call and reused afterwards. If creation throws, the static stays
        // uninitialised and the next call tries again.
        static auto const address = text::RegularExpression::create(R"(https?://[A-Za-z0-9.-]+(?:/[^\s]*)?)");
        return address.firstMatch(text).has_value();
    } catch (std::exception const&) {
        return false; // a pattern that does not compile shows no item
    }
}

// Falls back to the entry's text when the raw text is revealed but absent.
std::string HistoryEntryRow::shownText() const { return rawTextRevealed && item.rawText ? *item.rawText : item.text; }

ui::View HistoryEntryRow::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // Looked for when the row is built and again when the retention setting (part of this value) changes.
    bool const hasAudio = model->library().hasDictationAudio(item.id);
    auto const time = ui::text(historyTimeText(item.date, calendar))
                          .font(ui::Font::forStyle(ui::TextStyle::callout).withMonospacedDigits())
                          .foreground(DesignSystem::secondaryText.resolved())
                          .frame(ui::Frame { .minWidth = 52, .idealWidth = 64, .alignment = ui::Alignment::leading() })
                          .padding({ 2, 0, 0, 0 });
    auto const column = content(*this, model);
    auto const buttons = actions(*this, model, hasAudio);
    // Both arrangements are built from the same three views: wide puts them side by side, narrow
    // puts time and buttons above the text. The wide one comes first below, so it is preferred
    // where it fits.
    auto const wide = ui::row(
        { time, column.frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::topLeading() }),
            buttons },
        ui::VAlign::top, 18);
    auto const narrow = ui::column(
        { ui::row({ time, ui::spacer(), buttons }, ui::VAlign::center, 8), column }, ui::HAlign::leading, 10);
    // The failure tint is tested first and wins over the hover tint, so a failed row keeps its
    // colour under the pointer.
    auto const background = item.isFailure() ? DesignSystem::accent.resolved().opacity(0.055)
        : *hovering                          ? DesignSystem::primary.resolved().opacity(0.025)
                                             : ui::Color::clear();
    // Copies the handle so that the hover closure does not hold a pointer to this row value.
    auto const hovered = hovering;
    return ui::firstFitting({ wide, narrow })
        .padding({ 16, 18, 16, 18 })
        .background(ui::Paint(background))
        .hitArea(ui::Shape::rectangle())
        .onHover([hovered](bool inside) { hovered.set(inside); })
        .accessibilityIdentifier(rowId("row", item));
}

} // namespace lumora
