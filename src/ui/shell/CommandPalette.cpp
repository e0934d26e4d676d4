#include "ui/shell/CommandPalette.hpp"

#include <algorithm>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/Layout.hpp"
#include "platform/ui/Modifiers.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/PaletteMatcher.hpp"
#include "ui/shell/detail/SidebarChrome.hpp"

namespace lumora {

namespace {

constexpr std::array<Section, 13> sectionOrder { Section::home, Section::activity, Section::dictionary,
    Section::snippets, Section::styles, Section::modes, Section::transforms, Section::scratchpad,
    Section::transcribeFile, Section::meetings, Section::team, Section::diagnostics, Section::settings };

// The candidates' titles folded once per interface language: sections first, then commands.
PaletteMatcher const& paletteMatcher()
{
    static std::optional<PaletteMatcher> matcher;
    auto const language = uiLanguageCode();
    if (!matcher || matcher->language() != language) {
        std::vector<std::string> titles;
        for (auto section : sectionOrder)
            titles.push_back(title(section));
        for (auto command : CommandPalette::paletteCommands)
            titles.push_back(localizedText(titleKey(command), language));
        matcher.emplace(titles, language);
    }
    return *matcher;
}

constexpr std::size_t candidateCount = sectionOrder.size() + 5;

// Every text the palette draws, looked up once per interface language: the catalog never changes once loaded, and
// a keystroke would otherwise look up each row's title and detail again.
struct PaletteTexts {
    std::string language;
    std::string fieldHint, searchHint, close, open, navigate, transform, emptyTitle, emptyDetail, walk, closeHint,
        preview, needText;
    std::array<std::string, sectionOrder.size()> sectionTitles, sectionDetails;
    std::array<std::string, 5> commandTitles;
};

PaletteTexts const& paletteTexts()
{
    static std::optional<PaletteTexts> texts;
    auto language = uiLanguageCode();
    if (!texts || texts->language != language) {
        PaletteTexts made;
        made.fieldHint = shell::tr("palette.search.fieldHint");
        made.searchHint = shell::tr("palette.search.hint");
        made.close = shell::tr("action.button.close");
        made.open = shell::tr("palette.action.open");
        made.navigate = shell::tr("palette.group.navigate");
        made.transform = shell::tr("palette.group.transform");
        made.emptyTitle = shell::tr("palette.empty.title");
        made.emptyDetail = shell::tr("palette.empty.detail");
        made.walk = shell::tr("palette.footer.walk");
        made.closeHint = shell::tr("palette.footer.close");
        made.preview = shell::tr("palette.command.preview");
        made.needText = shell::tr("palette.command.needText");
        for (std::size_t i = 0; i < sectionOrder.size(); ++i) {
            made.sectionTitles[i] = title(sectionOrder[i]);
            made.sectionDetails[i] = shell::tr("palette.detail." + std::string(rawValue(sectionOrder[i])));
        }
        for (std::size_t i = 0; i < CommandPalette::paletteCommands.size(); ++i)
            made.commandTitles[i] = shell::tr(titleKey(CommandPalette::paletteCommands[i]));
        made.language = std::move(language);
        texts = std::move(made);
    }
    return *texts;
}

// Which candidates a query matches, in candidate order; the last answer is kept, since one render asks for the
// sections, the commands and the results of the same query.
std::array<bool, candidateCount> const& matchFlags(std::string const& query)
{
    static std::string lastLanguage;
    static std::string lastQuery;
    static std::array<bool, candidateCount> flags {};
    static bool known = false;
    auto const& matcher = paletteMatcher();
    if (known && lastQuery == query && lastLanguage == matcher.language())
        return flags;
    auto const folded = matcher.foldedQuery(query);
    for (std::size_t i = 0; i < candidateCount; ++i)
        flags[i] = query.empty() || matcher.matches(i, folded);
    lastLanguage = matcher.language();
    lastQuery = query;
    known = true;
    return flags;
}

bool isAICommand(TextCommand command)
{
    return command == TextCommand::email || command == TextCommand::summarize || command == TextCommand::concise;
}

// A row's tile, texts and chevron: the same whether the row is highlighted, enabled or spaced from the one above,
// so those changes draw again only the row's own element.
struct PaletteRowFace {
    std::string title;
    std::string detail;
    std::string_view symbol;

    ui::View body() const
    {
        auto const accent = DesignSystem::accent.resolved();
        auto const secondary = DesignSystem::secondaryText.resolved();
        auto const tileShape = ui::Shape::rounded(8);
        auto tile = ui::symbol(std::string(symbol))
                        .foreground(accent)
                        .frame(30, 30)
                        .background(accent.opacity(0.11), tileShape)
                        .clip(tileShape);
        auto texts = ui::column(
            { ui::text(title)
                    .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::semibold))
                    .foreground(DesignSystem::primary.resolved()),
                ui::text(detail)
                    .font(ui::Font::forStyle(ui::TextStyle::caption))
                    .foreground(secondary)
                    .lineLimit(1)
                    .truncation(ui::Truncation::tail) },
            ui::HAlign::leading, 2);
        auto chevron = ui::symbol("chevron.right")
                           .font(ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::semibold))
                           .foreground(secondary);
        return ui::row({ tile, texts, ui::spacer(0).frame(std::nullopt, 0), chevron }, ui::VAlign::center, 12)
            .padding(ui::EdgeInsets::horizontal(10));
    }
    friend bool operator==(PaletteRowFace const&, PaletteRowFace const&) = default;
};

// The highlighted row's fill and outline, under its button: moving the highlight changes this alone, not the face
// the button draws. A row without it draws the same shape, clear, so that the highlight moving only changes colours.
struct PaletteRowHighlight {
    bool selected = false;
    bool dimmed = false;

    ui::View body() const
    {
        auto const accent = selected ? DesignSystem::accent.resolved() : ui::Color::clear();
        auto const shape = ui::Shape::rounded(10);
        return ui::shape(shape, accent.opacity(0.13))
            .stroke(shape, accent, 1.5)
            .opacity(dimmed ? 0.45 : 1.0)
            .accessibilityHidden();
    }
    friend bool operator==(PaletteRowHighlight const&, PaletteRowHighlight const&) = default;
};

// `dimmed` draws the row as a command without text to act on; `enabled` also turns off a row the query hides, which
// keeps its look.
ui::View paletteRow(std::string const& title, std::string const& detail, std::string_view symbol, bool selected,
    bool enabled, bool dimmed, std::function<void()> action, std::string const& id)
{
    auto const shape = ui::Shape::rounded(10);
    auto face = [selected, dimmed, shape, content = PaletteRowFace { title, detail, symbol }](
                    ui::View, ui::ButtonAppearance appearance) {
        // The highlight below shows through; a hovered row that is not highlighted takes a fill of its own.
        auto fill
            = appearance.hovered && !selected ? DesignSystem::primary.resolved().opacity(0.07) : ui::Color::clear();
        // The face draws no control: whether the button takes presses changes nothing in it, so it is kept whole
        // when a query hides or shows its row.
        return ui::View(content)
            .frame(ui::Frame { .height = 52, .maxWidth = ui::kInfinity })
            .background(fill, shape)
            .clip(shape)
            .hitArea(shape)
            .opacity(dimmed ? 0.45 : 1.0)
            .environment(ui::env::enabled, true);
    };
    auto row = ui::button(ui::text(title), std::move(action))
                   .buttonStyle(face)
                   .background(PaletteRowHighlight { selected, dimmed })
                   .disabled(!enabled)
                   .accessibilityLabel(title)
                   .accessibilityHint(detail)
                   .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                   .accessibilityIdentifier(id);
    if (selected)
        row = row.selected().accessibilityTrait("selected");
    return row;
}

// What stands in the list for a candidate that does not match: no room, but an element of its own, so that the
// list around it stays as it was sent.
ui::View absentSlot() { return ui::emptyView().frame(0, 0); }

// A candidate's button, kept whole while what it draws and whether it takes presses stay: a row that only moves
// from the top of its group keeps it.
struct PaletteRowButton {
    std::string title;
    std::string detail;
    std::string_view symbol;
    bool selected = false;
    bool enabled = true;
    bool dimmed = false;
    CommandPalette::Result result;
    std::shared_ptr<CommandPalette::Runner const> run; // the same box in every render of one palette

    ui::View body() const
    {
        return paletteRow(
            title, detail, symbol, selected, enabled, dimmed,
            [run = run, result = result] {
                if (*run)
                    (*run)(result);
            },
            result.id());
    }
    friend bool operator==(PaletteRowButton const&, PaletteRowButton const&) = default;
};

// One candidate's place in the list, the same whatever the query: a keystroke draws again only the rows that appear,
// disappear or change, never the list around them. The room above a row stands for the list's spacing. A row the
// query hides stays in the page, folded to no height, disabled and hidden from assistive technologies. Shown or
// folded, a row is the same boxes, which only change their sizes and states: folding one sends those alone.
struct PaletteRow {
    std::string title;
    std::string detail;
    std::string_view symbol;
    bool shown = true;
    double above = 0;
    bool selected = false;
    bool enabled = true;
    CommandPalette::Result result;
    std::shared_ptr<CommandPalette::Runner const> run;

    ui::View body() const
    {
        auto row = ui::column({ ui::View(PaletteRowButton { title, detail, symbol, shown && selected, shown && enabled,
                                             !enabled, result, run })
                                      .id(result.id()) },
            ui::HAlign::leading, 0);
        return row.padding(ui::EdgeInsets { shown ? above : 0, 0, 0, 0 })
            .frame(ui::Frame { .height = shown ? std::nullopt : std::optional<double>(0), .maxWidth = ui::kInfinity })
            .clip(ui::Shape::rectangle())
            .accessibilityHidden(!shown);
    }
    friend bool operator==(PaletteRow const&, PaletteRow const&) = default;
};

struct PaletteGroupTitle {
    std::string title;
    bool shown = true;
    double above = 0;

    ui::View body() const
    {
        if (!shown)
            return absentSlot();
        return ui::text(text::uppercased(title, ui::environment(ui::env::locale)))
            .font(ui::Font::forStyle(ui::TextStyle::caption2).weighted(ui::FontWeight::bold))
            .tracking(1)
            .foreground(DesignSystem::secondaryText.resolved())
            .padding(ui::EdgeInsets { above, 8, 0, 8 });
    }
    friend bool operator==(PaletteGroupTitle const&, PaletteGroupTitle const&) = default;
};

// The hints under the list, kept whole while their texts stay.
struct PaletteFooter {
    std::string walk;
    std::string close;

    ui::View body() const
    {
        return ui::row(
            { ui::label(walk, "return"), ui::spacer(0).frame(std::nullopt, 0), ui::text(close) }, ui::VAlign::center, 8)
            .font(ui::Font::forStyle(ui::TextStyle::caption2))
            .foreground(DesignSystem::secondaryText.resolved())
            .padding(ui::EdgeInsets { 10, 16, 10, 16 })
            .overlay(ui::color(DesignSystem::hairline.resolved()).frame(std::nullopt, 1), ui::Alignment::top());
    }
    friend bool operator==(PaletteFooter const&, PaletteFooter const&) = default;
};

// Why the list is empty, in the list's last place.
struct PaletteEmptyState {
    bool shown = false;
    std::string title;
    std::string detail;

    ui::View body() const
    {
        if (!shown)
            return absentSlot();
        auto const accent = DesignSystem::accent.resolved();
        auto const shape = ui::Shape::rounded(12);
        return ui::column(
            {
                ui::symbol("magnifyingglass")
                    .font(ui::Font::forStyle(ui::TextStyle::title2))
                    .foreground(accent)
                    .frame(44, 44)
                    .background(accent.opacity(0.1), shape)
                    .clip(shape),
                ui::text(title).font(ui::Font::forStyle(ui::TextStyle::headline)),
                ui::text(detail)
                    .font(ui::Font::forStyle(ui::TextStyle::caption))
                    .foreground(DesignSystem::secondaryText.resolved())
                    .multilineTextAlignment(ui::TextAlignment::center),
            },
            ui::HAlign::center, 12)
            .frame(ui::Frame { .maxWidth = ui::kInfinity, .minHeight = 168 })
            .id("palette-empty");
    }
    friend bool operator==(PaletteEmptyState const&, PaletteEmptyState const&) = default;
};

// The close button and the dimmed backdrop: both hide the palette, and stay as they are while the user types.
struct PaletteCloseButton {
    std::string label;
    std::shared_ptr<LumoraModel> model;

    ui::View body() const
    {
        return ui::button(ui::symbol("xmark").frame(28, 28), [model = model] { model->commandPaletteVisible = false; })
            .buttonStyle(ui::ButtonStyle::plain)
            .accessibilityLabel(label);
    }
    friend bool operator==(PaletteCloseButton const&, PaletteCloseButton const&) = default;
};

struct PaletteBackdrop {
    std::shared_ptr<LumoraModel> model;

    ui::View body() const
    {
        return ui::button(ui::color(ui::Color::black(0.42)), [model = model] { model->commandPaletteVisible = false; })
            .buttonStyle(ui::ButtonStyle::plain)
            .accessibilityHidden();
    }
    friend bool operator==(PaletteBackdrop const&, PaletteBackdrop const&) = default;
};

} // namespace

std::array<TextCommand, 5> const CommandPalette::paletteCommands { TextCommand::email, TextCommand::summarize,
    TextCommand::concise, TextCommand::removeFillers, TextCommand::numberedList };

std::string CommandPalette::Result::id() const
{
    return kind == Kind::section ? "section." + std::string(rawValue(section))
                                 : "command." + std::string(rawValue(command));
}

std::span<Section const> CommandPalette::sectionCandidates() { return sectionOrder; }

std::string_view CommandPalette::commandSymbol(TextCommand command)
{
    switch (command) {
    case TextCommand::email:
        return "envelope";
    case TextCommand::summarize:
        return "list.bullet.rectangle";
    case TextCommand::concise:
        return "arrow.down.right.and.arrow.up.left";
    case TextCommand::removeFillers:
        return "waveform.badge.minus";
    case TextCommand::numberedList:
        return "list.number";
    case TextCommand::rewind:
        return "arrow.uturn.backward";
    }
    return "";
}

std::vector<Section> CommandPalette::matchingSections() const
{
    auto const& matched = matchFlags(query.get());
    std::vector<Section> found;
    for (std::size_t i = 0; i < sectionOrder.size(); ++i) {
        if (matched[i])
            found.push_back(sectionOrder[i]);
    }
    return found;
}

std::vector<TextCommand> CommandPalette::matchingCommands() const
{
    auto const& matched = matchFlags(query.get());
    std::vector<TextCommand> found;
    for (std::size_t i = 0; i < paletteCommands.size(); ++i) {
        if (matched[sectionOrder.size() + i])
            found.push_back(paletteCommands[i]);
    }
    return found;
}

std::vector<CommandPalette::Result> CommandPalette::results() const
{
    std::vector<Result> all;
    for (auto section : matchingSections())
        all.push_back(Result::of(section));
    for (auto command : matchingCommands())
        all.push_back(Result::of(command));
    return all;
}

int CommandPalette::effectiveHighlight() const
{
    auto const n = static_cast<int>(results().size());
    if (n == 0)
        return 0;
    return std::clamp(highlighted.get(), 0, n - 1);
}

std::string const& CommandPalette::commandSource(TextCommand command) const
{
    // The AI commands act on the scratchpad while it is shown; the local ones always rewrite the transcript.
    if (isAICommand(command) && *model->selectedSection == Section::scratchpad)
        return *model->library().scratchpad;
    return *model->dictation().transcript;
}

bool CommandPalette::isEnabled(Result const& result) const
{
    return result.kind == Result::Kind::section || !commandSource(result.command).empty();
}

void CommandPalette::run(Result const& result) const
{
    if (result.kind == Result::Kind::section) {
        if (onNavigationCommitted)
            onNavigationCommitted(result.section);
        model->selectSection(result.section);
        close();
        return;
    }
    if (!isEnabled(result))
        return;
    model->insertion().applyTextCommand(result.command);
    close();
}

void CommandPalette::moveHighlight(int step) const
{
    auto const all = results();
    auto const n = static_cast<int>(all.size());
    if (n == 0) {
        highlighted.set(0);
        return;
    }
    auto const next = ((effectiveHighlight() + step) % n + n) % n;
    highlighted.set(next);
    scrolledTo.set(all[static_cast<std::size_t>(next)].id());
}

void CommandPalette::commitHighlighted() const
{
    auto const all = results();
    if (all.empty())
        return;
    auto const& chosen = all[static_cast<std::size_t>(effectiveHighlight())];
    if (isEnabled(chosen))
        run(chosen);
}

void CommandPalette::close() const { model->commandPaletteVisible = false; }

std::string CommandPalette::selectionDescription() const
{
    auto const all = results();
    if (all.empty())
        return shell::tr("palette.empty.title");
    auto const at = effectiveHighlight();
    auto const& chosen = all[static_cast<std::size_t>(at)];
    auto const name
        = chosen.kind == Result::Kind::section ? title(chosen.section) : shell::tr(titleKey(chosen.command));
    return shell::tr("palette.aria.selection", { name, std::to_string(at + 1), std::to_string(all.size()) });
}

void CommandPalette::setQuery(std::string text) const
{
    query.set(std::move(text));
    highlighted.set(0);
}

ui::Size commandPalettePanelSize(ui::Size region)
{
    return { std::min(std::max(region.width - 32, 320.0), 480.0),
        std::min(std::max(region.height - 32, 320.0), 560.0) };
}

ui::View CommandPalette::body() const
{
    auto const self = *this;
    auto const secondary = DesignSystem::secondaryText.resolved();
    auto const hairline = DesignSystem::hairline.resolved();
    auto const sections = matchingSections();
    auto const commands = matchingCommands();
    auto const highlight = effectiveHighlight();

    auto const& texts = paletteTexts();
    auto field = ui::textField(texts.fieldHint,
        ui::Binding<std::string>(
            [self] { return self.query.get(); }, [self](std::string text) { self.setQuery(text); }))
                     .buttonStyle(ui::ButtonStyle::plain)
                     .font(ui::Font::system(16))
                     .focused(searchFocused, true)
                     .onSubmit([self] { self.commitHighlighted(); })
                     .onKey(ui::kUpArrow,
                         [self] {
                             self.moveHighlight(-1);
                             return true;
                         })
                     .onKey(ui::kDownArrow,
                         [self] {
                             self.moveHighlight(1);
                             return true;
                         })
                     .accessibilityLabel(texts.fieldHint)
                     .accessibilityHint(texts.searchHint)
                     .accessibilityValue(selectionDescription())
                     .id("palette-search");
    auto const closeButton = ui::View(PaletteCloseButton { texts.close, model }).id("palette-close");
    auto header = ui::row({ ui::symbol("magnifyingglass").foreground(secondary),
                              field.frame(ui::Frame { .maxWidth = ui::kInfinity }), closeButton },
        ui::VAlign::center, 11)
                      .padding(16)
                      .overlay(ui::color(hairline).frame(std::nullopt, 1), ui::Alignment::bottom());

    auto const runBox = runner.get();
    // The box lives in this palette's state: what it runs holds the model and the host's callback, not the palette.
    *runBox = [model = model, committed = onNavigationCommitted](Result const& result) {
        CommandPalette { model, committed }.run(result);
    };
    std::shared_ptr<Runner const> const run = runBox;
    // Every candidate keeps its place; the rooms above stand for the groups' spacing (18) and the rows' (4).
    constexpr double groupSpacing = 18, rowSpacing = 4;
    auto const& matched = matchFlags(query.get());
    std::vector<ui::View> list;
    list.reserve(candidateCount + 3);
    list.push_back(PaletteGroupTitle { texts.navigate, !sections.empty(), 0 });
    std::size_t shown = 0;
    for (std::size_t i = 0; i < sectionOrder.size(); ++i) {
        auto const section = sectionOrder[i];
        bool const match = matched[i];
        list.push_back(PaletteRow { texts.sectionTitles[i], texts.sectionDetails[i], symbolName(section), match,
            !match           ? 0
                : shown == 0 ? groupSpacing
                             : rowSpacing,
            match && static_cast<int>(shown) == highlight, true, Result::of(section), run });
        shown += match ? 1 : 0;
    }
    list.push_back(PaletteGroupTitle {
        texts.transform, !commands.empty(), commands.empty() || sections.empty() ? 0 : groupSpacing });
    std::size_t shownCommands = 0;
    for (std::size_t i = 0; i < paletteCommands.size(); ++i) {
        auto const command = paletteCommands[i];
        bool const match = matched[sectionOrder.size() + i];
        auto const result = Result::of(command);
        bool const enabled = isEnabled(result);
        list.push_back(PaletteRow { texts.commandTitles[i], enabled ? texts.preview : texts.needText,
            commandSymbol(command), match,
            !match                   ? 0
                : shownCommands == 0 ? groupSpacing
                                     : rowSpacing,
            match && static_cast<int>(shown) == highlight, enabled, result, run });
        shown += match ? 1 : 0;
        shownCommands += match ? 1 : 0;
    }
    list.push_back(PaletteEmptyState { sections.empty() && commands.empty(), texts.emptyTitle, texts.emptyDetail });
    auto const scrolled = scrolledTo;
    auto resultsArea = ui::scroll(
        ui::column(std::move(list), ui::HAlign::leading, 0)
            .padding(12)
            .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() }),
        ui::Axis::vertical,
        ui::Binding<std::optional<std::string>>([scrolled] { return scrolled.get(); },
            [scrolled](std::optional<std::string> id) {
                scrolled.set(id);
            })).frame(ui::Frame { .maxWidth = ui::kInfinity, .maxHeight = ui::kInfinity });

    ui::View const footer = PaletteFooter { texts.walk, texts.closeHint };

    auto const panelShape = ui::Shape::rounded(18);
    auto stack = ui::column({ header, resultsArea, footer }, ui::HAlign::leading, 0);
    auto const backdrop = ui::View(PaletteBackdrop { model }).id("palette-backdrop");
    return ui::sizeReader([stack, backdrop, panelShape, hairline](ui::Size region) {
        auto const size = commandPalettePanelSize(region);
        auto panel = stack.frame(size.width, size.height)
                         .background(ui::Paint(ui::Material::thick), panelShape)
                         .clip(panelShape)
                         .stroke(panelShape, hairline, 1)
                         .shadow(ui::Color::black(0.42), 36, 0, 18)
                         .id("palette-panel");
        return ui::layered(
            { backdrop.frame(ui::Frame { .maxWidth = ui::kInfinity, .maxHeight = ui::kInfinity }), panel })
            .frame(ui::Frame { .maxWidth = ui::kInfinity, .maxHeight = ui::kInfinity });
    })
        .transition(ui::Transition { "scale", "" })
        .accessibilityLabel(texts.open)
        .accessibilityTrait("modal")
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .onAppear([self] { self.searchFocused.set(true); })
        .id("command-palette");
}

} // namespace lumora
