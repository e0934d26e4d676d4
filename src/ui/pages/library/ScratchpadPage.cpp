/*
 * Builds the scratchpad page: a note toolbar, the title and text editor, an action line with a
 * character count, the note's versions and the operation message. The page keeps one tally and one
 * set of actions per model, and hands them to source views, which read the model and pass plain
 * values to the views that draw. A drawn part can be kept while its value compares equal, so the
 * shared pointers must stay the same between renders. Edits go back to the model through bindings
 * and actions.
 */
#include "ui/pages/library/ScratchpadPage.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "account/PolishAction.hpp"
#include "app/LumoraModel.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/pages/library/OperationMessageFeedback.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

namespace {

constexpr double kPickerMaxWidth = 280;
constexpr double kLineGap = 10;

// What the page's controls do, made once per page so that its parts compare equal while what they show does.
struct ScratchpadActions {
    std::function<void(std::string)> select;
    std::function<void()> newNote;
    std::function<void()> openFloating;
    std::function<void()> saveVersion;
    std::function<void(PolishAction)> transform;
    std::function<void()> copy;
    std::function<void()> dictateElsewhere;
    std::function<void(UUID)> restore;
};

// The note picker, the new-note button and the floating panel's button.
struct ScratchpadToolbar {
    std::vector<std::pair<std::string, std::string>> notes; // id and title
    std::string selected; // the selected id, empty when none
    std::shared_ptr<ScratchpadActions const> actions;

    ui::View body() const
    {
        std::vector<ui::PickerOption> options;
        for (auto const& [id, title] : notes)
            options.push_back({ id, title });
        // The getter returns the id captured in this render; a choice goes to the model through
        // `select` and comes back as a new toolbar value.
        ui::Binding<std::string> const selection([chosen = selected] { return chosen; },
            [actions = actions](std::string chosen) { actions->select(std::move(chosen)); });
        auto const label = componentText("scratchpad.picker.note");
        auto const picker = ui::picker(label, selection, std::move(options))
                                .accessibilityLabel(label)
                                .frame(ui::Frame { .maxWidth = kPickerMaxWidth })
                                .id("scratchpad-picker");
        auto const newNote = ui::button(ui::label(componentText("note.action.new"), "plus"), actions->newNote)
                                 .buttonStyle(ui::ButtonStyle::prominent)
                                 .tint(DesignSystem::accent.resolved())
                                 .id("scratchpad-new");
        auto const floating = ui::button(componentText("scratchpad.action.openFloating"), actions->openFloating)
                                  .id("scratchpad-floating");
        // The same controls are offered as a row and then as a column; the spacer belongs to the
        // row, where it parts the floating panel's button from the others.
        return ui::firstFitting({ ui::row({ picker, newNote, ui::spacer(), floating }, ui::VAlign::center, kLineGap)
                                        .id("scratchpad-toolbar-row"),
                                    ui::column({ picker, newNote, floating }, ui::HAlign::leading, kLineGap)
                                        .id("scratchpad-toolbar-column") })
            .id("scratchpad-toolbar");
    }
    // Compares `actions` by pointer, as the functions inside have no equality of their own: a new
    // set of actions would make the toolbar differ.
    friend bool operator==(ScratchpadToolbar const&, ScratchpadToolbar const&) = default;
};

// The text editor alone reads the note's text, so that a keystroke runs it again and nothing around it.
struct ScratchpadTextArea {
    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        // Unlike the title's binding, this getter reads the model when called, so the view needs
        // no field for the text.
        ui::Binding<std::string> const text([model] { return *model->library().scratchpad; },
            [model](std::string value) { model->library().setScratchpadText(value); });
        auto const shape = ui::Shape::rounded(12);
        return ui::textEditor(text)
            .font(ui::Font::system(17))
            .padding(18)
            .frame(ui::Frame { .maxWidth = ui::kInfinity, .minHeight = 220, .idealHeight = 310 })
            .background(DesignSystem::insetFill.resolved().opacity(0.55), shape)
            .clip(shape)
            .stroke(shape, DesignSystem::hairline.resolved(), 1)
            .accessibilityLabel(componentText("note.field.contentAria"))
            .id("scratchpad-text");
    }
    // Without fields any two values are equal, so a new render of the editor around it gives no
    // reason to run this one.
    friend bool operator==(ScratchpadTextArea const&, ScratchpadTextArea const&) = default;
};

// The editor's panel: its title, the title field showing `shownTitle`, and the text area.
struct ScratchpadEditor {
    std::string panelTitle;
    std::string shownTitle;
    ui::State<std::optional<ScratchpadPage::TitleDraft>> draft; // the page's
    ui::FocusState<ScratchpadPage::Field> focus; // the page's

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        ui::Binding<std::string> const title([shown = shownTitle] { return shown; },
            [model, draft = draft](std::string typed) {
                // The selection is looked up when a key is typed and not at render time, so the
                // title goes to the note selected by then.
                auto const& lib = model->library();
                auto const* current = ScratchpadPage::selectedNote(*lib.scratchpadNotes, *lib.selectedScratchpadNoteID);
                if (!current)
                    return; // a stale selection takes no title
                // The draft holds the typed text as it is, together with its note, so the field
                // can go on showing it whatever title the rename stores.
                draft.set(ScratchpadPage::TitleDraft { current->id, typed });
                model->library().renameSelectedScratchpadNote(typed);
            });
        auto const titleField = ui::textField(componentText("scratchpad.field.titlePlaceholderLong"), title)
                                    .font(ui::Font::forStyle(ui::TextStyle::title3).weighted(ui::FontWeight::semibold))
                                    .focused(focus, ScratchpadPage::Field::title)
                                    .accessibilityLabel(componentText("note.field.titleAria"))
                                    .id("scratchpad-title");
        auto const content
            = ui::column({ FieldLabel { componentText("note.field.titleAria"), std::nullopt }, titleField,
                             FieldLabel { componentText("note.field.content"), std::nullopt }, ScratchpadTextArea {} },
                ui::HAlign::leading, 8);
        return ui::View(Panel { panelTitle, componentText("scratchpad.panel.autosave"), ui::emptyView(), content })
            .id("scratchpad-editor");
    }
    // The states are the page's own, the same in every render of this identity.
    friend bool operator==(ScratchpadEditor const& a, ScratchpadEditor const& b)
    {
        return a.panelTitle == b.panelTitle && a.shownTitle == b.shownTitle;
    }
};

// Reads the selected note for the editor: while its title and the field's text stay the same, the editor is kept.
struct ScratchpadEditorSource {
    std::optional<ScratchpadPage::TitleDraft> typed; // the draft while the title field has the focus
    ui::State<std::optional<ScratchpadPage::TitleDraft>> draft;
    ui::FocusState<ScratchpadPage::Field> focus;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        auto const& library = model->library();
        auto const* note = ScratchpadPage::selectedNote(*library.scratchpadNotes, *library.selectedScratchpadNoteID);
        std::string shown;
        // A draft counts for its own note alone: one typed for note A is passed over once B is
        // selected, and B's stored title shows. With no note the field is empty.
        if (note)
            shown = typed && typed->note == note->id ? typed->text : note->title;
        return ScratchpadEditor { note ? note->title : componentText("note.action.new"), std::move(shown), draft,
            focus };
    }
    friend bool operator==(ScratchpadEditorSource const& a, ScratchpadEditorSource const& b)
    {
        // The note is left out because body() reads it from the model; the two states are the
        // page's and do not differ between renders.
        return a.typed == b.typed;
    }
};

// The character count, alone in the action line to read the text for it: a keystroke runs it again, and the line
// around it, whose buttons change only when the text empties or fills, walks again as it was.
struct ScratchpadCount {
    std::shared_ptr<ScratchpadPage::CharacterTally> tally;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        // Counting also updates the tally, which then stands for this text, so the next call cuts
        // again from near the first difference.
        return ui::text(ScratchpadPage::characterCountText(tally->count(*model->library().scratchpad)))
            .font(ui::Font::forStyle(ui::TextStyle::caption))
            .foreground(DesignSystem::secondaryText.resolved());
    }
    friend bool operator==(ScratchpadCount const&, ScratchpadCount const&) = default;
};

// The buttons of the action line, each kept whole while it stays enabled or disabled: the count beside them changes
// with every keystroke, they do not.
struct ScratchpadActionButton {
    enum class Kind { saveVersion, transform, copy, dictateElsewhere };
    Kind kind = Kind::saveVersion;
    bool enabled = true;
    std::shared_ptr<ScratchpadActions const> actions;

    ui::View body() const
    {
        switch (kind) {
        case Kind::saveVersion:
            return ui::button(componentText("scratchpad.action.saveVersion"), actions->saveVersion).disabled(!enabled);
        case Kind::transform: {
            // Each menu entry gets a handler that holds its own share of the actions, so it can
            // run after this view value is gone.
            auto const run = [actions = actions](
                                 PolishAction action) { return [actions, action] { actions->transform(action); }; };
            return ui::menu(componentText("scratchpad.action.transform"),
                { ui::button(componentText("transforms.command.concise"), run(PolishAction::concise))
                        .id("transform-concise"),
                    ui::button(componentText("transforms.action.summarize"), run(PolishAction::summarize))
                        .id("transform-summarize"),
                    ui::button(componentText("transforms.command.email"), run(PolishAction::email))
                        .id("transform-email") })
                .disabled(!enabled);
        }
        case Kind::copy:
            return ui::button(componentText("action.button.copy"), actions->copy).disabled(!enabled);
        case Kind::dictateElsewhere:
            // `enabled` plays no part for this kind, which does nothing to the text; the action
            // line passes true for it.
            return ui::button(componentText("scratchpad.action.dictateElsewhere"), actions->dictateElsewhere)
                .buttonStyle(ui::ButtonStyle::prominent)
                .tint(DesignSystem::accent.resolved());
        }
        return ui::emptyView();
    }
    friend bool operator==(ScratchpadActionButton const&, ScratchpadActionButton const&) = default;
};

// The character count and the actions on the note's text.
struct ScratchpadActionLine {
    std::shared_ptr<ScratchpadPage::CharacterTally> tally;
    // One flag serves the save and the copy button, while transforming has its own because a
    // transform under way also counts there.
    bool canSaveOrCopy = false;
    bool canTransform = false;
    std::shared_ptr<ScratchpadActions const> actions;

    ui::View body() const
    {
        using Kind = ScratchpadActionButton::Kind;
        // Takes the tally and not the number, so that this line's value stays equal while the
        // count changes.
        auto const countText = ui::View(ScratchpadCount { tally }).id("scratchpad-count");
        auto const save = ui::View(ScratchpadActionButton { Kind::saveVersion, canSaveOrCopy, actions })
                              .id("scratchpad-save-version");
        auto const transform
            = ui::View(ScratchpadActionButton { Kind::transform, canTransform, actions }).id("scratchpad-transform");
        auto const copy = ui::View(ScratchpadActionButton { Kind::copy, canSaveOrCopy, actions }).id("scratchpad-copy");
        auto const dictate
            = ui::View(ScratchpadActionButton { Kind::dictateElsewhere, true, actions }).id("scratchpad-dictate");
        return ui::firstFitting(
            { ui::row({ countText, save, ui::spacer(), transform, copy, dictate }, ui::VAlign::center, kLineGap)
                    .id("scratchpad-actions-row"),
                ui::column({ countText, save, transform, copy, dictate }, ui::HAlign::leading, kLineGap)
                    .id("scratchpad-actions-column") })
            .id("scratchpad-actions");
    }
    friend bool operator==(ScratchpadActionLine const&, ScratchpadActionLine const&) = default;
};

// The selected note's versions, newest first, each with its restore button.
struct ScratchpadVersions {
    struct Shown {
        UUID id;
        std::string title;
        Date date;
        friend bool operator==(Shown const&, Shown const&) = default;
    };
    std::vector<Shown> versions;
    std::string localeId;
    std::string timeZoneId;
    std::shared_ptr<ScratchpadActions const> actions;

    ui::View body() const
    {
        ActivityCalendar const calendar { localeId, timeZoneId };
        std::vector<ui::View> rows;
        for (auto const& version : versions) {
            // Copied for the restore handler, which runs after the loop's reference is gone.
            auto const id = version.id;
            rows.push_back(ui::row({ ui::column({ ui::text(version.title),
                                                    ui::text(ScratchpadPage::versionDateText(version.date, calendar))
                                                        .font(ui::Font::forStyle(ui::TextStyle::caption))
                                                        .foreground(DesignSystem::secondaryText.resolved()) },
                                         ui::HAlign::leading, 2),
                                       ui::spacer(),
                                       ui::button(componentText("scratchpad.versions.restore"),
                                           [actions = actions, id] { actions->restore(id); })
                                           .id("restore-" + id.uuidString()) },
                ui::VAlign::center, 8)
                               .padding({ 4, 0, 4, 0 })
                               .id("version-" + id.uuidString()));
        }
        return ui::View(
            Panel { componentText("scratchpad.versions.title"), componentText("scratchpad.versions.subtitle"),
                ui::emptyView(), ui::column(std::move(rows), ui::HAlign::leading, 0) })
            .id("scratchpad-versions");
    }
    friend bool operator==(ScratchpadVersions const&, ScratchpadVersions const&) = default;
};

// Each part below reads what it shows of the model itself, so that a change to it runs that part again and leaves
// the page and the other parts as they are.
struct ScratchpadToolbarSource {
    std::shared_ptr<ScratchpadActions const> actions;

    ui::View body() const
    {
        auto const& library = ui::environmentObject<LumoraModel>()->library();
        auto const& selectedID = *library.selectedScratchpadNoteID;
        ScratchpadToolbar toolbar { {}, selectedID ? selectedID->uuidString() : std::string(), actions };
        // A change to the notes that touches no id, title or selection ends here: the new toolbar
        // equals the old one.
        for (auto const& note : *library.scratchpadNotes)
            toolbar.notes.emplace_back(note.id.uuidString(), note.title);
        return toolbar;
    }
    friend bool operator==(ScratchpadToolbarSource const&, ScratchpadToolbarSource const&) = default;
};

// Reads the whole text but passes on two flags: typing one more letter into a filled note gives
// the same flags, so the line built here equals the last one.
struct ScratchpadActionLineSource {
    std::shared_ptr<ScratchpadActions const> actions;
    std::shared_ptr<ScratchpadPage::CharacterTally> tally;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        auto const& text = *model->library().scratchpad;
        return ScratchpadActionLine { tally, ScratchpadPage::canSaveOrCopy(text),
            ScratchpadPage::canTransform(text, *model->insertion().isTransforming), actions };
    }
    friend bool operator==(ScratchpadActionLineSource const&, ScratchpadActionLineSource const&) = default;
};

// Copies the id, title and date of each version in stored order, without sorting. A change to the
// note that touches none of these gives an equal value, so the drawn list is kept.
struct ScratchpadVersionsSource {
    std::string localeId;
    std::string timeZoneId;
    std::shared_ptr<ScratchpadActions const> actions;

    ui::View body() const
    {
        auto const& library = ui::environmentObject<LumoraModel>()->library();
        auto const* note = ScratchpadPage::selectedNote(*library.scratchpadNotes, *library.selectedScratchpadNoteID);
        if (!note || note->versions.empty())
            return ui::group({}); // adds no child, so no spacing either, to the column
        ScratchpadVersions versions { {}, localeId, timeZoneId, actions };
        for (auto const& version : note->versions)
            versions.versions.push_back({ version.id, version.title, version.date });
        return versions;
    }
    friend bool operator==(ScratchpadVersionsSource const&, ScratchpadVersionsSource const&) = default;
};

// Bytes in the UTF-8 sequence that begins with `lead`: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3
// and 0xF0 gives 4. The argument must be a scalar's first byte, as a continuation byte would count
// as 2; count() passes the byte at a character boundary.
std::size_t scalarLength(char lead)
{
    auto const byte = static_cast<unsigned char>(lead);
    return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

// Compared a block at a time: a keystroke leaves most of a long note as it was.
std::size_t commonPrefixLength(std::string_view a, std::string_view b)
{
    constexpr std::size_t kBlock = 256;
    auto const length = std::min(a.size(), b.size());
    std::size_t at = 0;
    // A block that differs, or would run past the shorter text, ends this loop. For texts that
    // part at byte 300, bytes 0 to 255 match as a block, then the byte loop walks from 256 and
    // stops at 300.
    while (at + kBlock <= length && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0)
        at += kBlock;
    while (at < length && a[at] == b[at])
        ++at;
    // A byte offset that may fall inside a multi-byte scalar, which count() allows for.
    return at;
}

} // namespace

// Returns a pointer into `notes`, valid until that vector changes, so the callers here use it at
// once and keep copies of what they need. No selection and an id that matches no note both give
// null.
ScratchpadNote const* ScratchpadPage::selectedNote(
    std::vector<ScratchpadNote> const& notes, std::optional<UUID> const& selected)
{
    if (!selected)
        return nullptr;
    auto const found
        = std::find_if(notes.begin(), notes.end(), [&](ScratchpadNote const& note) { return note.id == *selected; });
    return found == notes.end() ? nullptr : &*found;
}

// Cuts the whole text for a single answer; the page's own count goes through CharacterTally and
// the overload below.
std::string ScratchpadPage::characterCountText(std::string_view text)
{
    return characterCountText(text::graphemeCount(text));
}

std::string ScratchpadPage::characterCountText(std::size_t count)
{
    return componentText("scratchpad.meta.characters", { { "count", std::to_string(count) } });
}

// Counts graphemes by mending the boundaries kept from the last text. `boundaries_` holds byte
// offsets, the start and the end of the text included, so the count is one less than its size:
// "abc" has 0, 1, 2, 3 and gives 3. `text_` and `boundaries_` must describe the same text, so a
// change renews both before returning.
std::size_t ScratchpadPage::CharacterTally::count(std::string_view text)
{
    auto const common = commonPrefixLength(text_, text);
    if (common == text_.size() && common == text.size())
        return boundaries_.size() - 1;
    // A boundary whose left side and following scalar the change left alone is a boundary of the new text too, and
    // the characters before it are the same: the text is cut again from the last such one.
    std::size_t keep = std::upper_bound(boundaries_.begin(), boundaries_.end(), common) - boundaries_.begin();
    // The old end of the text does not qualify, because what is appended may join the last
    // character: "e" followed by an appended combining accent is still one character, so there the
    // cut starts again at 0.
    while (keep > 1) {
        auto const at = boundaries_[keep - 1];
        // The scalar after the boundary must lie wholly in the shared part, since it helps decide
        // whether there is a boundary at all.
        if (at < text_.size() && at + scalarLength(text_[at]) <= common)
            break;
        --keep;
    }
    keep = std::max<std::size_t>(keep, 1) - 1; // the index of that boundary; the text's start at worst
    auto const from = boundaries_[keep];
    // From "abc" to "abcd" the shared length is 3 and the cut starts at 2: "cd" gives 0, 1, 2,
    // which become 2, 3, 4 after the kept 0 and 1, so the count is 4. The resize drops the
    // starting boundary too, because the tail brings it back as its offset 0.
    auto const tail = text::characterBoundaries(text.substr(from));
    boundaries_.resize(keep);
    for (auto const at : tail)
        boundaries_.push_back(from + at);
    // The kept text already begins as the new one does: a keystroke in a long note rewrites only what follows.
    text_.replace(common, std::string::npos, text.substr(common));
    return boundaries_.size() - 1;
}

std::string ScratchpadPage::versionDateText(Date date, ActivityCalendar const& calendar)
{
    // A std::exception from making the formatter or from formatting leads to the same date in UTC,
    // so the version still gets a text. The locale is unchanged, and a throw from the second
    // attempt goes on to the caller.
    try {
        return text::LocalizedDateFormatter::createFromSkeleton(calendar.localeId, "dMMMjmm", calendar.timeZoneId)
            .format(date);
    } catch (std::exception const&) {
        return text::LocalizedDateFormatter::createFromSkeleton(calendar.localeId, "dMMMjmm", "UTC").format(date);
    }
}

// Holds what must stay the same object between renders: the tally with its last text, and the
// actions, whose pointer the parts compare. `model` tells which model the actions were made for
// and is compared, not followed.
struct ScratchpadPage::Memo {
    std::shared_ptr<CharacterTally> tally = std::make_shared<CharacterTally>();
    LumoraModel* model = nullptr;
    std::shared_ptr<ScratchpadActions const> actions;
};

// Made through a function because Memo is defined in this file and is incomplete to code that sees
// just its declaration.
std::shared_ptr<ScratchpadPage::Memo> ScratchpadPage::newMemo() { return std::make_shared<Memo>(); }

ui::View ScratchpadPage::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // Reaches through the state to the shared Memo, so that filling it here leaves the state's own
    // value, the pointer, as it was.
    auto& memo = **memo_;
    // Making the actions at each render would give a new pointer, and the parts holding it would
    // compare unequal. A different model needs new ones, as the handlers capture the model.
    if (memo.model != model.get()) {
        memo.model = model.get();
        memo.actions = std::make_shared<ScratchpadActions const>(
            ScratchpadActions { [model](std::string chosen) {
                                   if (auto const id = UUID::parse(chosen)) // a choice of no note is ignored
                                       model->library().selectScratchpadNote(*id);
                               },
                [model] { model->library().createScratchpadNote(); }, [model] { model->showScratchpadPanel(); },
                [model] { model->library().saveScratchpadVersion(); },
                [model](PolishAction action) { model->insertion().runAITransform(action, std::nullopt); },
                [model] {
                    // Empties the pasteboard first, so that no earlier content stays beside the
                    // text, which is read when the button is pressed.
                    model->pasteboard().clearContents();
                    model->pasteboard().setString(*model->library().scratchpad);
                },
                [model] { model->selectSection(Section::home); },
                [model](UUID id) { model->library().restoreScratchpadVersion(id); } });
    }
    auto const& typed = *titleDraft;
    // Listed from top to bottom. The draft reaches the editor just while the title has the focus;
    // a letter typed there changes that part's value alone, as the others get the same pointers
    // and strings as before.
    std::vector<ui::View> parts {
        ScratchpadToolbarSource { memo.actions },
        ScratchpadEditorSource { focus.is(Field::title) ? typed : std::nullopt, titleDraft, focus },
        ScratchpadActionLineSource { memo.actions, memo.tally },
        ScratchpadVersionsSource { calendar.localeId, calendar.timeZoneId, memo.actions },
        OperationMessageFeedback {},
    };
    auto const draft = titleDraft;
    // Reconciling waits until the page appears, and so is not part of building the view.
    auto content = ui::column(std::move(parts), ui::HAlign::leading, 18)
                       .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::topLeading() })
                       .onAppear([model] { model->library().reconcileScratchpadNotes(); })
                       // Once the field lets the focus go, it shows the stored title again.
                       .onChange<std::optional<Field>>(
                           focus.get(), [draft](std::optional<Field> const&, std::optional<Field> const& now) {
                               // Answers to the focus leaving the page's fields altogether. If it
                               // went to another field instead, the draft would stay but go
                               // unused, since body() hands it on only while the title is focused.
                               if (!now)
                                   draft.set(std::nullopt);
                           });
    return ProductPage { componentText("scratchpad.header.title"), componentText("scratchpad.page.subtitle"),
        "note.text", ui::emptyView(), std::move(content) };
}

} // namespace lumora
