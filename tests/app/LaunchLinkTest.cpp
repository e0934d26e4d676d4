#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/AccountTestEnvironment.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinRootScene.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"

namespace lumora {
namespace {

// The root scene over a model whose account work talks to the loopback authentication service; the service's
// address and key come from the settings that the start-up sequence reads.
class LaunchLink : public testing::Test {
protected:
    LaunchLink()
    {
        peers.defaults.set("lumora.supabase-url", peers.auth.baseURL());
        peers.defaults.set("lumora.supabase-anon-key", std::string(test::FakeAuthService::anonKey));
        model = std::make_shared<LumoraModel>(LumoraModel::Services { peers.defaults, main, [] { return false; } },
            nullptr, nullptr, LocalUsageStore(peers.defaults), nullptr);
        model->account().attachAccountServices(std::make_shared<AccountServices>(AccountServices {
            peers.bundle, peers.keychain, *peers.http, peers.pool, [](std::string const&) { return false; }, {} }));
        scene = std::make_unique<OrvalinRootScene>(model);
    }

    std::size_t tokenRequests()
    {
        std::size_t count = 0;
        for (auto const& request : peers.auth.requests()) {
            count += request.path == "/auth/v1/token" ? 1 : 0;
        }
        return count;
    }

    test::AccountPeers peers;
    ManualClock clock;
    MainExecutor main { clock };
    std::shared_ptr<LumoraModel> model;
    std::unique_ptr<OrvalinRootScene> scene;
};

// A sign-in link given at launch needs the service's settings, which the first start-up sequence loads: it waits
// for it, then is exchanged like any other.
TEST_F(LaunchLink, ASignInLinkGivenAtLaunchIsHandledAfterTheFirstStartUp)
{
    model->account().pkceVerifier = std::string("verifier-from-an-earlier-sign-in");
    scene->openURL("lumora://auth/callback?code=launch-code");
    EXPECT_FALSE(model->authorizationMessage->has_value());
    EXPECT_TRUE(model->account().pkceVerifier.has_value()); // not taken before the start-up

    ui::ViewGraph content(scene->mainWindowContent());
    content.update({ 1180, 780 });
    main.runUntilIdle();
    syncWait(main, model->account().accountTasksIdle());
    EXPECT_FALSE(model->account().pkceVerifier.has_value()); // the link passed its checks and used the verifier
    EXPECT_EQ(tokenRequests(), 1u);
    EXPECT_NE(
        *model->authorizationMessage, std::optional<std::string>("Le lien de connexion est incomplet ou a expiré."));

    // Once started, a link is handled at once.
    scene->openURL("lumora://scratchpad");
    EXPECT_EQ(*model->selectedSection, Section::scratchpad);
}

} // namespace
} // namespace lumora
