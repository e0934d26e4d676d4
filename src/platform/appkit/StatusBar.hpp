#pragma once

#include "platform/ui/Observable.hpp"
#include "platform/ui/View.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::appkit {

class StatusBar;

// One item of the status bar: a button with a title and a tooltip. It is placed in the bar's window while the bar
// has room for it, and seen only then. Main thread only.
class StatusItem {
public:
    ~StatusItem();
    StatusItem(StatusItem const&) = delete;
    StatusItem& operator=(StatusItem const&) = delete;

    std::string const& title() const { return title_; }
    std::string const& toolTip() const { return toolTip_; }
    void setTitle(std::string title);
    void setToolTip(std::string toolTip);
    // Whether the bar placed the item in its window (it has room for it); false once removed.
    bool isPlacedInWindow() const;

private:
    friend class StatusBar;
    StatusItem(StatusBar& bar, std::uint64_t identifier);

    StatusBar* bar_; // null once removed
    std::uint64_t identifier_;
    std::string title_;
    std::string toolTip_;
};

// The system's status bar beside the menu-bar extra: items in the order they were made, of which the first that
// fit are placed. Observable, so the page showing the bar follows it. Main thread only.
class StatusBar final : public ui::Observable {
public:
    struct Shown {
        std::uint64_t identifier = 0;
        std::string title;
        std::string toolTip;
        friend bool operator==(Shown const&, Shown const&) = default;
    };

    static StatusBar& system();

    // A new item of variable length at the bar's end, with no title.
    std::shared_ptr<StatusItem> statusItem();
    void removeStatusItem(StatusItem& item);
    // How many items the bar has room for; nothing: as many as are made. Set by tests.
    void setRoom(std::optional<std::size_t> items);

    // The placed items, as the page shows them.
    ui::Published<std::vector<Shown>> placed { *this, {} };

private:
    friend class StatusItem;
    void update();
    bool isPlaced(std::uint64_t identifier) const;

    std::vector<std::weak_ptr<StatusItem>> items_;
    std::optional<std::size_t> room_;
    std::uint64_t nextIdentifier_ = 1;
};

// The placed items of a status bar, in a row: each its title, with its tooltip.
struct StatusBarItemsView {
    StatusBar* bar = nullptr;
    ui::View body() const;
};

} // namespace lumora::appkit
