/*
 * Stands in for the tray without a desktop: the setters store what they are given, and choose
 * looks up an entry by title and posts its identifier to the handler through the executor.
 */
#include "platform/tray/SimulatedStatusIcon.hpp"

#include <algorithm>

#include "runtime/Executor.hpp"

namespace lumora::tray {

SimulatedStatusIcon::SimulatedStatusIcon(Executor& main)
    : main_(main)
{
}

SimulatedStatusIcon::~SimulatedStatusIcon() = default;

void SimulatedStatusIcon::setMenu(std::vector<StatusMenuEntry> entries) { menu_ = std::move(entries); }

void SimulatedStatusIcon::setRecording(bool recording) { recording_ = recording; }

void SimulatedStatusIcon::setChoiceHandler(ChoiceHandler handler) { *handler_ = std::move(handler); }

bool SimulatedStatusIcon::choose(std::string const& title)
{
    // With duplicate titles the first entry wins.
    auto const entry = std::find_if(menu_.begin(), menu_.end(), [&](auto const& e) { return e.title == title; });
    if (entry == menu_.end()) {
        return false;
    }
    // The identifier is copied, so replacing the menu before the task runs does not change the
    // choice. The result is true even when no handler is set.
    main_.post([weak = std::weak_ptr(handler_), identifier = entry->identifier] {
        if (auto const handler = weak.lock(); handler && *handler) {
            (*handler)(identifier);
        }
    });
    return true;
}

} // namespace lumora::tray
