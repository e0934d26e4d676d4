#pragma once

#include <optional>

#include "platform/text/DateFormats.hpp"
#include "platform/ui/Observable.hpp"

namespace lumora {

// The session check: its state and the date of the last synchronisation. Main actor only.
// Starts idle with no last synchronisation; the account work drives it.
class SyncEngine : public ui::Observable {
public:
    enum class State { failed, idle, syncing, offline };

    ui::Published<State> state { *this, State::idle };
    ui::Published<std::optional<Date>> lastSync { *this, std::nullopt };
};

} // namespace lumora
