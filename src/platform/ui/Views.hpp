#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Layout.hpp"
#include "platform/ui/Signal.hpp"
#include "platform/ui/View.hpp"

namespace lumora::ui {

// Containers
View column(std::vector<View> children, HAlign alignment = HAlign::center, double spacing = 8);
View row(std::vector<View> children, VAlign alignment = VAlign::center, double spacing = 8);
View layered(std::vector<View> children, Alignment alignment = {});
View group(std::vector<View> children); // no container of its own: its children join the parent's
View scroll(View content, Axis axis = Axis::vertical, Binding<std::optional<std::string>> position = {});
View spacer(double minLength = 0);
View divider();
View grid(GridArrangement arrangement, std::vector<View> children);
View firstFitting(std::vector<View> alternatives); // the first alternative whose ideal size fits
View customLayout(std::shared_ptr<const Layout> layout, std::vector<View> children);
View sizeReader(std::function<View(Size)> content); // content built for the size it was given
View emptyView();

// A column of `count` rows of which only those in the visible part of the enclosing scroll area, and a screen's
// height each way, are built; the rows before and after stand as two spacers of their heights as last measured
// (rows never built count the average of those that were). Row `i` is identified by `idOf(i)`, so its state follows
// it when rows come and go. Outside any scroll area the window is the visible part. Scrolling builds other rows once
// the built ones no longer reach half a screen past the visible part.
View lazyColumn(std::size_t count, std::function<std::string(std::size_t)> idOf, std::function<View(std::size_t)> build,
    HAlign alignment = HAlign::center, double spacing = 8);
// The same, for rows that can tell the place of the row with an id (none when no row has it), consistently with
// `idOf`: a long list then lays out without asking every row for its id.
View lazyColumn(std::size_t count, std::function<std::string(std::size_t)> idOf,
    std::function<std::optional<std::size_t>(std::string const&)> indexOf, std::function<View(std::size_t)> build,
    HAlign alignment = HAlign::center, double spacing = 8);

// One child per item, each identified by `idOf(item)` so that state follows the item, not its position.
template <class Items, class IdOf, class Build>
View forEach(Items const& items, IdOf idOf, Build build)
{
    std::vector<View> children;
    for (auto const& item : items)
        children.push_back(View(build(item)).id(idOf(item)));
    return group(std::move(children));
}

// Content
View text(std::string verbatim);
View text(std::vector<TextRun> runs);
View localizedText(std::string key); // looked up in the environment's catalog; a missing key shows itself
View symbol(std::string name);
View label(std::string title, std::string symbolName);
View label(View title, std::string symbolName);
View shape(Shape shape, Paint fill = Color::black());
View color(Color color);
View gradient(Gradient gradient);
View progress(std::optional<double> fraction = std::nullopt, bool circular = false);

// Controls
View button(View label, std::function<void()> action, ButtonRole role = ButtonRole::none);
View button(std::string title, std::function<void()> action, ButtonRole role = ButtonRole::none);
View textField(std::string placeholder, Binding<std::string> text);
View secureField(std::string placeholder, Binding<std::string> text);
View textEditor(Binding<std::string> text);
View toggle(std::string title, Binding<bool> isOn);
View picker(std::string title, Binding<std::string> selection, std::vector<PickerOption> options,
    PickerStyle style = PickerStyle::menu);
View menu(std::string title, std::vector<View> items);
View disclosure(std::string title, Binding<bool> expanded, View content);

// Looks a catalog key up in a locale; used by localizedText through the environment.
using TextCatalog = std::function<std::optional<std::string>(std::string const& key, std::string const& locale)>;
namespace env {
inline EnvironmentKey<TextCatalog> const catalog { nullptr };
// Opens the window of a scene by its identifier; set by the scene host.
inline EnvironmentKey<std::function<void(std::string const&)>> const openWindow { nullptr };
// Emitted each time the application becomes active; set by the scene host.
inline EnvironmentKey<Signal<>*> const didBecomeActive { nullptr };
} // namespace env

} // namespace lumora::ui
