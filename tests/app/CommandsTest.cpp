#include <gtest/gtest.h>

#include <thread>

#include "app/IntentCommandReceiver.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinCommandLink.hpp"
#include "app/OrvalinIntentBridge.hpp"
#include "dictation/DictationState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

// An expected value of std::nullopt means the link must give no command.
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
    // Four payloads that must give no command: no payload, an object without the key, a name in
    // the wrong case, and a value that is a number instead of text.
    for (auto const& info : { std::optional<nlohmann::json> {}, std::optional(nlohmann::json::object()),
             std::optional(nlohmann::json { { "command", "Dictate" } }),
             std::optional(nlohmann::json { { "command", 1 } }) }) {
        EXPECT_EQ(OrvalinIntentBridge::command({ name, info }), std::nullopt) << (info ? info->dump() : "none");
    }
    // The capitalised name refused in a notification just above is accepted as a link host, so the
    // two parsers must not be merged without keeping this difference.
    EXPECT_EQ(OrvalinCommandLink::command("lumora://Dictate"), OrvalinCommand::toggleDictation);
}

class CommandFixture : public testing::Test {
protected:
    // Declaration order matters: the executor is built on the clock, and the model on the defaults
    // and the executor. Members are destroyed in reverse, so the model must stay last.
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
    // Joining first means the post has finished when the section is read, so a section still at
    // home shows that the command is waiting on the executor. It also keeps the captured
    // references valid for the whole life of the thread.
    std::thread([&] { OrvalinIntentBridge::perform(OrvalinCommand::openScratchpad, center); }).join();
    EXPECT_EQ(*model.selectedSection, Section::home); // nothing happens until the main actor runs
    executor.runUntilIdle(); // perform() asserts the main actor, so a wrong thread would throw here
    EXPECT_EQ(*model.selectedSection, Section::scratchpad);
}

TEST_F(CommandFixture, PerformingCommands)
{
    // Starting hands-free gives the toggle something to end: the link must bring the gesture back
    // to its default-constructed value.
    model.dictation().dictationGesture.state = DictationGestureRecognizer::HandsFree {};
    model.handleIncomingURL("lumora://dictate");
    EXPECT_EQ(model.dictation().dictationGesture, DictationGestureRecognizer {});

    // The path names a command, but the scheme is not lumora, so the section must not change.
    model.handleIncomingURL("https://example.com/scratchpad");
    EXPECT_EQ(*model.selectedSection, Section::home);
    model.handleIncomingURL("lumora://scratchpad?from=cli");
    EXPECT_EQ(*model.selectedSection, Section::scratchpad);
}

struct IncomingLinkCase {
    char const* name;
    char const* url;
    // True when the link must leave a text in authorizationMessage. The text itself is not
    // compared, just printed on a mismatch.
    bool signInError;
};

// WithParamInterface is used because TestWithParam derives from testing::Test, which
// CommandFixture already brings in.
class IncomingLinks : public CommandFixture, public testing::WithParamInterface<IncomingLinkCase> { };

// Only an account link (sign-in callback, invitation) reports a failure; any other link is ignored.
TEST_P(IncomingLinks, ReportASignInErrorOnlyForTheSignInLink)
{
    model.handleIncomingURL(GetParam().url);
    EXPECT_EQ(model.authorizationMessage->has_value(), GetParam().signInError)
        << model.authorizationMessage->value_or("");
    // Even a link that reports an error must leave the user on the home section.
    EXPECT_EQ(*model.selectedSection, Section::home);
}

// The host decides: "auth/elsewhere" fails just as "auth/callback" does, while "lumora:auth" has
// no host and is ignored. In the invitation, %20 decodes to a space, and a blank token counts as
// none. The row names become part of the test names, so they keep to letters and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IncomingLinks,
    testing::Values(IncomingLinkCase { "web_address", "https://example.com/auth/callback?code=x", false },
        IncomingLinkCase { "unknown_host", "lumora://settings", false },
        IncomingLinkCase { "no_host", "lumora:auth", false },
        IncomingLinkCase { "mail", "mailto:ana@orvalin.test", false }, IncomingLinkCase { "empty", "", false },
        IncomingLinkCase { "sign_in_in_capitals", "LUMORA://auth/callback?code=x", true },
        IncomingLinkCase { "sign_in_other_path", "lumora://auth/elsewhere?code=x", true },
        IncomingLinkCase { "invitation_without_token", "lumora://invite?token=%20", true }),
    [](testing::TestParamInfo<IncomingLinkCase> const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
