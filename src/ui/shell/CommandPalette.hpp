#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "insertion/TextCommand.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

class LumoraModel;

// The main window's command palette: a search field over the sections to open and the text commands to run,
// filtered as the user types, walked with the arrow keys and committed with Return or a click. It keeps only its
// query, highlight and focus; it selects a section, runs a command or hides itself, nothing else.
struct CommandPalette {
    struct Result {
        enum class Kind { section, command };
        Kind kind = Kind::section;
        Section section = Section::home;
        TextCommand command = TextCommand::email;

        static Result of(Section section) { return { Kind::section, section, TextCommand::email }; }
        static Result of(TextCommand command) { return { Kind::command, Section::home, command }; }
        // "section." or "command." followed by the raw value.
        std::string id() const;
        friend bool operator==(Result const& a, Result const& b)
        {
            return a.kind == b.kind && (a.kind == Kind::section ? a.section == b.section : a.command == b.command);
        }
    };

    // The model the palette reads and changes; the host hands it over from its environment.
    std::shared_ptr<LumoraModel> model;
    // Called with a committed section before the selected section changes.
    std::function<void(Section)> onNavigationCommitted;
    ui::FocusState<bool> searchFocused {};
    ui::State<std::string> query { std::string() };
    ui::State<int> highlighted { 0 };
    // The row the list last scrolled to, by result id; set only when the highlight moves.
    ui::State<std::optional<std::string>> scrolledTo { std::nullopt };
    // What a row's click runs: one box per palette, given the newest palette by each render, so that a row kept whole
    // from an earlier render still runs what the palette holds now.
    using Runner = std::function<void(Result const&)>;
    ui::State<std::shared_ptr<Runner>> runner { std::make_shared<Runner>() };

    // The thirteen sections, group by group, then diagnostics and settings.
    static std::span<Section const> sectionCandidates();
    // Every text command but rewind.
    static std::array<TextCommand, 5> const paletteCommands;
    static std::string_view commandSymbol(TextCommand command);

    std::vector<Section> matchingSections() const;
    std::vector<TextCommand> matchingCommands() const;
    std::vector<Result> results() const;
    int effectiveHighlight() const;
    // A command is enabled while the text it acts on is not empty.
    bool isEnabled(Result const& result) const;
    // The text a command would act on: the scratchpad for an AI command while the scratchpad is shown.
    std::string const& commandSource(TextCommand command) const;
    void run(Result const& result) const;
    void moveHighlight(int step) const;
    void commitHighlighted() const;
    void close() const;
    std::string selectionDescription() const;
    void setQuery(std::string text) const;

    ui::View body() const;
};

// The panel's size in a region of `width` × `height` points: a 16-point margin, never under 320 × 320, never over
// 480 × 560.
ui::Size commandPalettePanelSize(ui::Size region);

} // namespace lumora
