#pragma once

#include <string>
#include <vector>

#include "support/ChildProcess.hpp"

namespace lumora::test {

// The desktop tray's StatusNotifierWatcher on the session's bus (status_notifier_watcher.py): it takes the items that
// register, says a tray host is there, and reads and clicks the last registered item as the tray would. Each query
// waits for what it expects, at most 20 seconds, and answers with what it saw.
class StatusNotifierWatcherStandIn {
public:
    StatusNotifierWatcherStandIn(std::string const& busAddress, std::string const& display);

    // "BUS PATH" of the registered item, "none" when none registered.
    std::string item();
    // The item's Status once it is `expected` ("Active", "NeedsAttention").
    std::string status(std::string const& expected);
    // The labels of the item's menu once they are `expected`.
    std::vector<std::string> menu(std::vector<std::string> const& expected);
    // Clicks the menu entry with this label; whether there was one.
    bool click(std::string const& label);
    // Whether the item's owner has left the bus.
    bool gone();

private:
    std::string ask(std::string const& line);

    ChildProcess process_;
};

} // namespace lumora::test
