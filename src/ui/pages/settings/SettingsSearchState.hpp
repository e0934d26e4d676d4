#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/ui/Environment.hpp"
#include "platform/ui/Observable.hpp"

namespace lumora {

// The settings surface's query and what follows from it, each published apart: whether a search runs, and for each
// group shown so far whether it matches. A keystroke that changes neither redraws nothing but the field. Main actor.
class SettingsSearchState : public ui::Observable {
public:
    ui::Published<std::string> query { *this };
    ui::Published<bool> searching { *this, false }; // the trimmed query is not empty

    void setQuery(std::string text);
    // Whether a group with this title and subtitle matches the query; followed from now on.
    ui::Published<bool> const& match(std::string const& title, std::string const& subtitle);

private:
    struct Match : ui::Observable {
        explicit Match(bool matches)
            : value(*this, matches)
        {
        }
        ui::Published<bool> value;
    };
    std::string current_; // the query, read without following it
    std::map<std::pair<std::string, std::string>, std::unique_ptr<Match>> matches_;
};

// The surface's search, for the groups below it; absent elsewhere, where groups follow `settingsSearchQuery`.
inline ui::EnvironmentKey<std::shared_ptr<SettingsSearchState>> const settingsSearchState { nullptr };

// Whether a settings search runs where the calling body stands, by the surface's search or else the query in the
// environment; only valid inside a body.
bool settingsSearchRuns();

} // namespace lumora
