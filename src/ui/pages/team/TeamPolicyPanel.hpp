#pragma once

#include <array>
#include <string_view>

#include "platform/ui/View.hpp"
#include "teams/TeamPolicy.hpp"

namespace lumora {

// The workspace policy of the Team page's administration: ten switches, each sent at once with the stored rest of
// the policy, and the auto-invite domain and three lists, sent by the save button. While a change is on its way the
// switches and the button wait, so no change undoes another. The model comes from the environment.
struct TeamPolicyPanel {
    struct Switch {
        std::string_view titleKey;
        bool TeamPolicy::*field;
    };
    static std::array<Switch, 10> const switches;
    ui::View body() const;
};

} // namespace lumora
