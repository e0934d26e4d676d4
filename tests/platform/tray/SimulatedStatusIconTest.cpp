// The tray icon conformance suite on the simulated tray.
#include "platform/tray/SimulatedStatusIcon.hpp"
#include "platform/tray/StatusIconConformance.hpp"

#include <algorithm>
#include <functional>
#include <iterator>

namespace lumora::tray {
namespace {

struct SimulatedStatusIconBackend {
    explicit SimulatedStatusIconBackend(MainExecutor& main)
        : main(main)
        , simulated(main)
    {
    }
    StatusIcon& icon() { return simulated; }
    // The expected titles are ignored, since the simulated tray is read at once without waiting.
    // The two menu() calls must return the same container, or the iterators would not match.
    std::vector<std::string> menu(std::vector<std::string> const&) const
    {
        std::vector<std::string> titles;
        std::transform(simulated.menu().begin(), simulated.menu().end(), std::back_inserter(titles),
            [](auto const& entry) { return entry.title; });
        return titles;
    }
    bool showsRecording(bool) const { return simulated.showsRecording(); }
    bool choose(std::string const& title) { return simulated.choose(title); }
    // One drain of the executor has to suffice: the condition is tested once, with no retry or
    // timeout.
    bool runUntil(std::function<bool()> const& condition)
    {
        main.runUntilIdle();
        return condition();
    }

    MainExecutor& main;
    SimulatedStatusIcon simulated;
};

} // namespace
} // namespace lumora::tray

namespace lumora::tray::conformance {
// This sits in the suite's own namespace because the macro refers to names that the suite's
// registration defined there.
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, StatusIconConformance, SimulatedStatusIconBackend);
} // namespace lumora::tray::conformance
