#include <gtest/gtest.h>

#include <thread>

#include "app/IntentCommandReceiver.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinCommandLink.hpp"
#include "app/OrvalinIntentBridge.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

struct LinkCase {
    char const* url;
    std::optional<OrvalinCommand> expected;
};

class CommandLinks : public testing::TestWithParam<LinkCase> { };

TEST_P(CommandLinks, NameTheirCommandByHost)
{
    EXPECT_EQ(OrvalinCommandLink::command(GetParam().url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLinks,
    testing::Values(LinkCase { "lumora://dictate", OrvalinCommand::toggleDictation },
        LinkCase { "LUMORA://Dictate", OrvalinCommand::toggleDictation },
        LinkCase { "lumora://copy-last/some/path?x=1#frag", OrvalinCommand::copyLastTranscript },
        LinkCase { "lumora://scratchpad", OrvalinCommand::openScratchpad },
        LinkCase { "lumora://copy_last", std::nullopt }, LinkCase { "https://dictate", std::nullopt },
        LinkCase { "lumora:dictate", std::nullopt }, LinkCase { "lumora://", std::nullopt },
        LinkCase { "dictate", std::nullopt }, LinkCase { "lumora://auth/callback", std::nullopt }));

TEST(IntentBridge, ReadsOnlyAKnownTextCommand)
{
    auto const name = OrvalinIntentBridge::commandNotification();
    EXPECT_EQ(name, "com.orvalin.desktop.intent-command");
    EXPECT_EQ(OrvalinIntentBridge::command({ name, nlohmann::json { { "command", "scratchpad" } } }),
        OrvalinCommand::openScratchpad);
    for (auto const& info : { std::optional<nlohmann::json> {}, std::optional(nlohmann::json::object()),
             std::optional(nlohmann::json { { "command", "Dictate" } }),
             std::optional(nlohmann::json { { "command", 1 } }) }) {
        EXPECT_EQ(OrvalinIntentBridge::command({ name, info }), std::nullopt) << (info ? info->dump() : "none");
    }
    EXPECT_EQ(OrvalinCommandLink::command("lumora://Dictate"), OrvalinCommand::toggleDictation);
}

class CommandFixture : public testing::Test {
protected:
    ManualClock clock;
    MainExecutor executor { clock };
    InMemoryUserDefaults defaults;
    LumoraModel model { { defaults, executor, [] { return false; } }, nullptr, nullptr, LocalUsageStore(defaults),
        nullptr };
};

TEST_F(CommandFixture, IntentPostedFromAnotherThreadRunsOnTheMainActor)
{
    NotificationCenter center;
    IntentCommandReceiver receiver(center, executor, model);
    std::thread([&] { OrvalinIntentBridge::perform(OrvalinCommand::openScratchpad, center); }).join();
    EXPECT_EQ(*model.selectedSection, Section::home); // nothing happens until the main actor runs
    executor.runUntilIdle(); // perform() asserts the main actor, so a wrong thread would throw here
    EXPECT_EQ(*model.selectedSection, Section::scratchpad);
}

TEST_F(CommandFixture, PerformingCommands)
{
    model.dictationGesture.state = DictationGestureRecognizer::HandsFree {};
    model.handleIncomingURL("lumora://dictate");
    EXPECT_EQ(model.dictationGesture, DictationGestureRecognizer {});

    model.handleIncomingURL("https://example.com/scratchpad");
    EXPECT_EQ(*model.selectedSection, Section::home);
    model.handleIncomingURL("lumora://scratchpad?from=cli");
    EXPECT_EQ(*model.selectedSection, Section::scratchpad);
}

} // namespace
} // namespace lumora
