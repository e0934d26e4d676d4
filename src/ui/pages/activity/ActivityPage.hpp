#pragma once

#include <string>
#include <string_view>

#include "platform/ui/AppStorage.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The activity section: a picker between the history and the insights, the choice kept under "ui.activity.tab".
struct ActivityPage {
    enum class Tab { history, insights };

    ui::AppStorage<std::string> tabRawValue { "ui.activity.tab", "history" };

    // "history" and "insights" exactly, the former labels "Historique" and "Statistiques"; anything else is history.
    static Tab tabFrom(std::string_view raw);
    static std::string_view rawValue(Tab tab);
    Tab tab() const { return tabFrom(tabRawValue.get()); }

    ui::View body() const;
};

} // namespace lumora
