/*
 * Holds status items weakly and publishes a plain copy of those that fit. Any change to an item,
 * the list or the room goes through update(), which rebuilds the whole published list; the view
 * and isPlaced() read only that list.
 */
#include "platform/appkit/StatusBar.hpp"

#include "platform/ui/Views.hpp"

#include <algorithm>

namespace lumora::appkit {

StatusItem::StatusItem(StatusBar& bar, std::uint64_t identifier)
    : bar_(&bar)
    , identifier_(identifier)
{
}

StatusItem::~StatusItem()
{
    // The weak reference has already expired here, so update() drops the entry without reading
    // this half-destroyed item.
    if (bar_) {
        bar_->update(); // an item let go of leaves the bar
    }
}

void StatusItem::setTitle(std::string title)
{
    title_ = std::move(title);
    if (bar_) {
        bar_->update();
    }
}

void StatusItem::setToolTip(std::string toolTip)
{
    toolTip_ = std::move(toolTip);
    if (bar_) {
        bar_->update();
    }
}

bool StatusItem::isPlacedInWindow() const { return bar_ && bar_->isPlaced(identifier_); }

StatusBar& StatusBar::system()
{
    static StatusBar bar;
    return bar;
}

std::shared_ptr<StatusItem> StatusBar::statusItem()
{
    // The bar keeps only a weak reference, so the caller must hold the returned pointer or the
    // item vanishes at once.
    std::shared_ptr<StatusItem> item(new StatusItem(*this, nextIdentifier_++));
    items_.push_back(item);
    update();
    return item;
}

void StatusBar::removeStatusItem(StatusItem& item)
{
    std::erase_if(items_, [&](auto const& weak) {
        auto const held = weak.lock();
        return !held || held.get() == &item;
    });
    // Cuts the link so that later title changes and the item's destructor leave the bar alone.
    item.bar_ = nullptr;
    update();
}

void StatusBar::setRoom(std::optional<std::size_t> items)
{
    room_ = items;
    update();
}

bool StatusBar::isPlaced(std::uint64_t identifier) const
{
    auto const& shown = *placed;
    return std::any_of(shown.begin(), shown.end(), [&](Shown const& s) { return s.identifier == identifier; });
}

void StatusBar::update()
{
    // Must come first: the loop below uses the result of lock() unchecked.
    std::erase_if(items_, [](auto const& weak) { return weak.expired(); });
    std::vector<Shown> shown;
    for (auto const& weak : items_) {
        // With room for 2 and three items, the first two show; when one of them leaves, the third
        // moves in. Room for 0 shows none.
        if (room_ && shown.size() == *room_) {
            break;
        }
        auto const item = weak.lock();
        shown.push_back({ item->identifier_, item->title_, item->toolTip_ });
    }
    placed = std::move(shown);
}

ui::View StatusBarItemsView::body() const
{
    std::vector<ui::View> items;
    for (auto const& item : *bar->placed) {
        items.push_back(ui::text(item.title)
                            .help(item.toolTip)
                            .accessibilityLabel(item.toolTip)
                            .id("status-item-" + std::to_string(item.identifier)));
    }
    return ui::row(std::move(items), ui::VAlign::center, 6);
}

} // namespace lumora::appkit
