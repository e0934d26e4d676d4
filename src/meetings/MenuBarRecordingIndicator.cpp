/*
 * Keeps at most one item in the status bar: item_ is null while nothing is shown, show() fills it,
 * and hide(), which the destructor also calls, takes it off the bar.
 */
#include "meetings/MenuBarRecordingIndicator.hpp"

namespace lumora {

MenuBarRecordingIndicator::MenuBarRecordingIndicator(appkit::StatusBar& bar)
    : bar_(bar)
{
}

MenuBarRecordingIndicator::~MenuBarRecordingIndicator() { hide(); }

std::string MenuBarRecordingIndicator::toolTip(MeetingSource source, std::string const& title)
{
    return "Orvalin enregistre « " + title + " » (" + label(source) + ").";
}

bool MenuBarRecordingIndicator::isVisible() const { return item_ && item_->isPlacedInWindow(); }

void MenuBarRecordingIndicator::show(MeetingSource source, std::string const& title)
{
    if (item_) {
        return;
    }
    auto item = bar_.statusItem();
    item->setTitle(itemTitle);
    item->setToolTip(toolTip(source, title));
    item_ = std::move(item);
}

void MenuBarRecordingIndicator::hide()
{
    // Emptying item_ first makes a second hide() do nothing and lets show() place a new item.
    if (auto item = std::exchange(item_, nullptr)) {
        bar_.removeStatusItem(*item);
    }
}

} // namespace lumora
