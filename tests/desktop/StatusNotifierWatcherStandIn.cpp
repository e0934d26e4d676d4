/*
 * Runs a Python script as a child process and talks to it one line at a time: the constructor
 * blocks until the script says "ready", then each query goes through `ask`, which writes a line
 * and waits for one back.
 */
#include "desktop/StatusNotifierWatcherStandIn.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "support/SourceTree.hpp"

namespace lumora::test {

using namespace std::chrono_literals;

StatusNotifierWatcherStandIn::StatusNotifierWatcherStandIn(std::string const& busAddress, std::string const& display)
    : process_({ { "/usr/bin/python3", (sourceTree() / "tests/desktop/status_notifier_watcher.py").string() },
        { { "DBUS_SESSION_BUS_ADDRESS", busAddress }, { "DISPLAY", display } }, true, true, std::nullopt })
{
    if (process_.readLine(20s) != std::optional<std::string>("ready")) {
        throw std::runtime_error("the tray's watcher did not take its name on the bus");
    }
}

std::string StatusNotifierWatcherStandIn::ask(std::string const& line)
{
    process_.writeLine(line);
    // Longer than the 20 seconds a query may wait, so an unmet expectation still arrives as an
    // answer instead of a throw.
    auto answer = process_.readLine(60s);
    if (!answer) {
        throw std::runtime_error("the tray's watcher did not answer " + line);
    }
    return *answer;
}

std::string StatusNotifierWatcherStandIn::item() { return ask("item").substr(5); }

std::string StatusNotifierWatcherStandIn::status(std::string const& expected)
{
    return ask("status " + expected).substr(7);
}

std::vector<std::string> StatusNotifierWatcherStandIn::menu(std::vector<std::string> const& expected)
{
    auto const answer = ask("menu " + nlohmann::json(expected).dump(-1, ' ', true)).substr(5);
    // Text that isn't JSON parses to a discarded value without throwing; the raw answer then
    // becomes the sole element, so a failed comparison shows it.
    auto const labels = nlohmann::json::parse(answer, nullptr, false);
    return labels.is_array() ? labels.get<std::vector<std::string>>() : std::vector<std::string> { answer };
}

bool StatusNotifierWatcherStandIn::click(std::string const& label)
{
    return ask("click " + nlohmann::json(label).dump(-1, ' ', true)) == "clicked";
}

bool StatusNotifierWatcherStandIn::gone() { return ask("gone") == "gone"; }

} // namespace lumora::test
