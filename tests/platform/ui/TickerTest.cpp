#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Inspector.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/Ticker.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;

// A ticker that writes the label it was rendered with on each tick, shown or hidden by a button.
struct TickerHost {
    MainExecutor* main;
    std::shared_ptr<std::vector<std::string>> heard;
    State<bool> shown = true;
    State<int> label = 1;

    View body() const
    {
        auto const self = *this;
        View ticking = Ticker { text("tic"), main, 50ms,
            [heard = heard, label = *label] { heard->push_back(std::to_string(label)); } };
        return column({ *shown ? ticking : emptyView(), button("hide", [self] { self.shown.set(false); }),
            button("next", [self] { self.label.set(*self.label + 1); }) });
    }
};

// Ticks follow the executor's clock, each calls the closure of the last render, and none is heard once the ticker
// has left the tree.
TEST(Ticker, TicksOnTheClockWhileInTheTreeWithTheLatestValues)
{
    ManualClock clock;
    MainExecutor main(clock);
    auto heard = std::make_shared<std::vector<std::string>>();
    ViewGraph graph { TickerHost { &main, heard } };
    Inspector ui { graph };
    ui.root();
    main.runUntilIdle();
    main.advance(49ms);
    EXPECT_TRUE(heard->empty());
    main.advance(1ms);
    main.advance(100ms);
    EXPECT_EQ(*heard, (std::vector<std::string> { "1", "1", "1" }));

    ui.byText("next").press();
    ui.root();
    main.advance(50ms);
    EXPECT_EQ(heard->back(), "2");

    ui.byText("hide").press();
    ui.root();
    main.runUntilIdle();
    auto const before = heard->size();
    main.advance(1s);
    EXPECT_EQ(heard->size(), before);
}

} // namespace
} // namespace lumora::ui
