/*
 * Builds the window's left column from the form it is given and the model in the environment.
 * Sidebar::body() stacks the brand header, the palette button, a scrolling list of sections, the
 * tools block and the appearance picker, and passes the expanded flag down so that the parts pick
 * their wide or narrow layout. The collapse button runs the toggle callback, the palette button
 * sets a flag on the shared model, and the navigation buttons select a section on it. The selected
 * section is read inside the bodies of the list and the tools block, not in Sidebar::body()
 * itself.
 */
#include "ui/shell/Sidebar.hpp"

#include <memory>
#include <optional>
#include <string>

#include "app/LumoraModel.hpp"
#include "platform/ui/Key.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/AppearancePicker.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/Section.hpp"
#include "ui/shell/SidebarNavigationButton.hpp"
#include "ui/shell/SidebarToolsBlock.hpp"
#include "ui/shell/detail/SidebarChrome.hpp"

namespace lumora {
namespace {

ui::KeyPress const kToggleChord { "s", { .command = true, .control = true } };

ui::View sidebarBrandMark()
{
    auto const shape = ui::Shape::rounded(10);
    return ui::symbol("waveform")
        .font(ui::Font::system(15, ui::FontWeight::semibold))
        .foreground(ui::Color::white())
        .frame(34, 34)
        .background(DesignSystem::accent.resolved(), shape)
        .clip(shape)
        .accessibilityLabel("Orvalin");
}

// The label and symbol describe what the next press does, so the expanded form carries the
// collapse wording. When canToggle is false the button is disabled, and the help and accessibility
// hint both switch to the nav.sidebar.tooSmall text to say why.
ui::View collapseButton(Sidebar const& sidebar)
{
    auto const label = shell::tr(sidebar.expanded ? "nav.sidebar.collapse" : "nav.sidebar.expand");
    auto const tooSmall = shell::tr("nav.sidebar.tooSmall");
    auto const face = ui::symbol(sidebar.expanded ? "sidebar.leading" : "sidebar.trailing")
                          .font(ui::Font::system(12, ui::FontWeight::semibold))
                          .foreground(DesignSystem::secondaryText.resolved())
                          .frame(28, 28)
                          .hitArea(ui::Shape::rectangle());
    // The press comes after body() has returned, so the closure holds its own copy of toggle and
    // not the sidebar reference. Calling an empty std::function would throw
    // std::bad_function_call, hence the test inside.
    return ui::button(face,
        [toggle = sidebar.toggle] {
            if (toggle) {
                toggle();
            }
        })
        .buttonStyle(ui::ButtonStyle::plain)
        .keyboardShortcut(kToggleChord)
        .disabled(!sidebar.canToggle)
        .help(sidebar.canToggle ? shell::shortcutHelp(label, "⌃⌘S") : tooSmall)
        .accessibilityLabel(label)
        .accessibilityHint(sidebar.canToggle ? std::string() : tooSmall)
        .id("sidebar-toggle");
}

ui::View brandHeader(Sidebar const& sidebar)
{
    if (!sidebar.expanded) {
        return ui::column({ sidebarBrandMark(), collapseButton(sidebar) }, ui::HAlign::center, 4)
            .frame(ui::Frame { .maxWidth = ui::kInfinity });
    }
    auto const names = ui::column(
        {
            ui::text("Orvalin").font(ui::Font::forStyle(ui::TextStyle::headline).weighted(ui::FontWeight::bold)),
            // One line beside the brand mark at every window width: a second would push the navigation down.
            ui::text(shell::tr("app.brand.tagline"))
                .lineLimit(1)
                .font(ui::Font::forStyle(ui::TextStyle::caption2))
                .foreground(DesignSystem::secondaryText.resolved()),
        },
        ui::HAlign::leading, 1);
    // The zero-height spacer takes the leftover width and pushes the collapse button to the
    // trailing edge without making the row taller.
    return ui::row({ sidebarBrandMark(), names, ui::spacer(0).frame(std::nullopt, 0), collapseButton(sidebar) },
        ui::VAlign::center, 11)
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() })
        .padding(ui::EdgeInsets::horizontal(8));
}

ui::View paletteButton(std::shared_ptr<LumoraModel> const& model, bool expanded)
{
    std::vector<ui::View> parts { ui::symbol("command").frame(18, std::nullopt) };
    if (expanded) {
        parts.push_back(ui::text(shell::tr("palette.action.open")));
        parts.push_back(ui::spacer(0).frame(std::nullopt, 0));
        parts.push_back(ui::text("⌘K")
                            .font(ui::Font::forStyle(ui::TextStyle::caption2).weighted(ui::FontWeight::semibold))
                            .foreground(DesignSystem::secondaryText.resolved()));
    }
    auto const shape = ui::Shape::rounded(9);
    // The order of the modifiers matters: the row is stretched, padded and given its height of 32
    // first, so that the fill, clip, stroke and hit area that follow cover the whole button and
    // not just its text.
    auto const face = ui::row(std::move(parts), ui::VAlign::center, 9)
                          .frame(ui::Frame { .maxWidth = ui::kInfinity,
                              .alignment = expanded ? ui::Alignment::leading() : ui::Alignment::center() })
                          .padding(ui::EdgeInsets::horizontal(expanded ? 11 : 0))
                          .frame(std::nullopt, 32)
                          .background(DesignSystem::insetFill.resolved(), shape)
                          .clip(shape)
                          .stroke(shape, DesignSystem::hairline.resolved(), 1)
                          .hitArea(shape);
    auto const aria = shell::tr("palette.action.openAria");
    // Opening is only a flag on the model. The closure holds the shared_ptr by value, which keeps
    // the model alive as long as the button's action.
    return ui::button(face, [model] { model->commandPaletteVisible = true; })
        .buttonStyle(ui::ButtonStyle::plain)
        .keyboardShortcut(ui::KeyPress::command("k"))
        .help(shell::shortcutHelp(aria, "⌘K"))
        .accessibilityLabel(aria)
        .id("palette-open");
}

ui::View navigationGroup(std::shared_ptr<LumoraModel> const& model, NavigationGroup group, bool expanded)
{
    std::vector<ui::View> parts;
    auto const members = sections(group);
    // Collapsed, a rule stands in for the heading in front of each group, single-member ones
    // included. Expanded, only library and create, with four members each, get a heading;
    // essential, activity and team have one section and get none.
    if (!expanded) {
        parts.push_back(shell::hairlineRule(0.6).padding(ui::EdgeInsets::vertical(2)));
    } else if (members.size() >= 2) {
        parts.push_back(shell::sidebarHeading(title(group)));
    }
    auto const current = *model->selectedSection;
    for (auto section : members) {
        SidebarNavigationButton button;
        button.section = section;
        button.selected = current == section;
        button.compact = !expanded;
        // The digit belongs to the group, so just its first row shows it: in library, dictionary
        // carries 3 while snippets, styles and modes carry none.
        button.shortcut = section == members.front() ? shortcutDigit(group) : std::nullopt;
        parts.push_back(ui::View(std::move(button)).id(std::string(rawValue(section))));
    }
    return ui::column(std::move(parts), ui::HAlign::leading, 4);
}

// The sections in their groups: the only part of the sidebar that reads the selected section, so a switch draws
// the list again and keeps the brand, the palette button and the tools whole.
struct SidebarNavigationList {
    bool expanded = true;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        std::vector<ui::View> groups;
        for (auto group : allNavigationGroups()) {
            groups.push_back(navigationGroup(model, group, expanded).id(std::string(rawValue(group))));
        }
        return ui::column(std::move(groups), ui::HAlign::leading, expanded ? 8 : 4)
            .padding(ui::EdgeInsets::vertical(2));
    }
    // expanded is the sole field compared; the selection is no part of equality because body()
    // reads it from the model.
    friend bool operator==(SidebarNavigationList const&, SidebarNavigationList const&) = default;
};

ui::View navigationList(bool expanded)
{
    // The unbounded frame lets the list take the height the other parts leave, so in a short
    // window the sections scroll while the tools and the appearance picker keep their place.
    return ui::scroll(ui::View(SidebarNavigationList { expanded }))
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .maxHeight = ui::kInfinity });
}

} // namespace

ui::View Sidebar::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    return ui::column(
        {
            brandHeader(*this),
            paletteButton(model, expanded),
            navigationList(expanded),
            SidebarToolsBlock { !expanded },
            AppearancePicker { !expanded },
        },
        ui::HAlign::leading, 8)
        .padding(expanded ? 16 : 12)
        .frame(ui::Frame { .maxHeight = ui::kInfinity, .alignment = ui::Alignment::top() })
        .frame(width, std::nullopt)
        .background(DesignSystem::sidebarSurface.resolved())
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .accessibilityLabel(shell::tr("app.nav.main"))
        .id("sidebar");
}

} // namespace lumora
