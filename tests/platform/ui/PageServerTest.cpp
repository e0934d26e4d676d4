#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ChromiumPipe.hpp"
#include "SampleScene.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::ui {
namespace {

TEST(HtmlRenderer, EscapesTextsAndNeverWritesASecureFieldsValue) {
    ViewGraph graph{column({text("<script>alert(\"x\")</script> & co"),
                            secureField("Mot de passe", Binding<std::string>::constant("hunter2")),
                            textField("Nom", Binding<std::string>::constant("a\"b"))})};
    std::string html = renderHtml(graph.update({400, 300}));
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; co"), std::string::npos);
    EXPECT_EQ(html.find("hunter2"), std::string::npos);
    EXPECT_NE(html.find("value=\"a&quot;b\""), std::string::npos);
}

// Runs the main executor on its own thread for the duration of a test, as the application does.
struct ServedSample : ::testing::Test {
    ManualClock clock;
    MainExecutor main{clock};
    std::shared_ptr<sample::SampleModel> model = std::make_shared<sample::SampleModel>();
    ViewGraph graph{sample::SampleRoot{model}};
    PageServer server{main};

    void SetUp() override {
        server.addSurface("main", "Orvalin", graph, {600, 400});
        server.start();
        main.start();
    }
    void TearDown() override {
        server.stop();
        main.stop();
    }
    template <class F>
    auto onMain(F f) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        main.post([&task] { task(); });
        return result.get();
    }
    httplib::Client client() { return httplib::Client("127.0.0.1", server.port()); }
    std::string q() const { return "?surface=main&token=" + server.token(); }
};

// A process that is told to quit at once stops its page before the listening thread has begun to listen.
TEST(PageServerLifetime, StopRightAfterStartReturns) {
    ManualClock clock;
    MainExecutor main{clock};
    for (int i = 0; i < 20; ++i) {
        PageServer server(main);
        server.start();
        server.stop();
    }
}

// A run loop that has stopped: it keeps what is posted and never runs it.
class StoppedLoop final : public Executor {
public:
    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(work));
        posted_.notify_all();
    }
    bool isCurrent() const override { return false; }
    void waitForPost() {
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [&] { return !held_.empty(); });
    }

private:
    std::mutex mutex_;  // guards: held_
    std::condition_variable posted_;
    std::vector<std::function<void()>> held_;
};

// Quitting stops the page while a request waits for the loop: the request fails and the stop returns.
TEST(PageServerLifetime, ARequestWaitingOnAStoppedLoopFailsWhenThePageStops) {
    StoppedLoop loop;
    ViewGraph graph{text("Orvalin")};
    PageServer server(loop);
    server.addSurface("main", "Orvalin", graph, {600, 400});
    server.start();
    auto response = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", server.port());
        return client.Get(("/surface?surface=main&token=" + server.token()).c_str());
    });
    loop.waitForPost();
    server.stop();
    auto result = response.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 503);
}

TEST_F(ServedSample, RefusesRequestsWithoutTheTokenOrFromAnotherHostOrOrigin) {
    auto c = client();
    struct Case {
        const char* name;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    std::string port = std::to_string(server.port());
    const std::vector<Case> cases = {
        {"no token", "/surface?surface=main", {}, 403},
        {"wrong token", "/surface?surface=main&token=" + std::string(32, '0'), {}, 403},
        {"foreign host", "/surface" + q(), {{"Host", "evil.example:" + port}}, 403},
        {"foreign origin", "/surface" + q(), {{"Origin", "http://evil.example"}}, 403},
        {"good", "/surface" + q(), {}, 200},
        {"good with own origin", "/surface" + q(), {{"Origin", "http://localhost:" + port}}, 200},
        {"unknown surface", "/surface?surface=nope&token=" + server.token(), {}, 404},
    };
    for (const auto& cs : cases) {
        auto res = c.Get(cs.path.c_str(), cs.headers);
        ASSERT_TRUE(res) << cs.name;
        EXPECT_EQ(res->status, cs.status) << cs.name;
    }
}

TEST_F(ServedSample, PostedEventsReachTheViewsAndTheFragmentFollows) {
    std::string id = onMain([&] { return Inspector(graph, {600, 400}).byLabel("increment a").identity(); });
    auto c = client();
    auto res = c.Post(("/event" + q()).c_str(), nlohmann::json{{"id", id}, {"act", "press"}}.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    auto fragment = c.Get(("/fragment" + q()).c_str());
    ASSERT_TRUE(fragment);
    EXPECT_NE(fragment->body.find("a: 1"), std::string::npos);

    auto bad = c.Post(("/event" + q()).c_str(), "not json", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST_F(ServedSample, HeadlessChromiumClicksAndTypesAndSeesTheChange) {
    auto chromium = testing::findChromium();
    if (!chromium) GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    test::TemporaryFolder profile;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/surface" + q();
    testing::ChromiumPipe browser(*chromium, profile.path().string(), "about:blank");

    auto targets = browser.call("Target.getTargets");
    std::string targetId;
    for (const auto& t : targets["targetInfos"]) {
        if (t["type"] == "page") targetId = t["targetId"];
    }
    ASSERT_FALSE(targetId.empty());
    std::string session = browser.call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}})["sessionId"];
    browser.call("Page.navigate", {{"url", url}}, session);
    auto evaluate = [&](const std::string& script) {
        auto r = browser.call("Runtime.evaluate", {{"expression", script}, {"awaitPromise", true}, {"returnByValue", true}}, session);
        return r["result"].value("value", nlohmann::json());
    };
    // Waits in the page until `condition` holds, for at most ten seconds.
    auto waitFor = [&](const std::string& condition) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            try {
                return evaluate("(async () => { for (let i = 0; i < 200; i++) { try { if (" + condition +
                                ") return true; } catch (e) {} await new Promise(r => setTimeout(r, 50)); } return false; })()");
            } catch (const std::runtime_error&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the page was still loading
            }
        }
        return evaluate("(async () => { for (let i = 0; i < 200; i++) { try { if (" + condition +
                        ") return true; } catch (e) {} await new Promise(r => setTimeout(r, 50)); } return false; })()");
    };

    ASSERT_EQ(waitFor("document.querySelector('[aria-label=\"increment a\"]') !== null"), true);
    evaluate("document.querySelector('[aria-label=\"increment a\"]').click()");
    EXPECT_EQ(waitFor("document.body.innerText.includes('a: 1')"), true);

    evaluate("document.querySelector('input[placeholder=\"Nom\"]').focus()");
    browser.call("Input.insertText", {{"text", "Ada"}}, session);
    EXPECT_EQ(waitFor("document.body.innerText.includes('Bonjour Ada')"), true);

    EXPECT_EQ(onMain([&] { return Inspector(graph, {600, 400}).byId("count-a").text(); }), "a: 1");
    EXPECT_EQ(onMain([&] { return Inspector(graph, {600, 400}).byId("name").value(); }), "Ada");
}

}  // namespace
}  // namespace lumora::ui
