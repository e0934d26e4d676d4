#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "ChromiumPipe.hpp"
#include "SampleScene.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/WatchedClock.hpp"

namespace lumora::ui {
namespace {

TEST(HtmlRenderer, EscapesTextsAndNeverWritesASecureFieldsValue)
{
    ViewGraph graph { column({ text("<script>alert(\"x\")</script> & co"),
        secureField("Mot de passe", Binding<std::string>::constant("hunter2")),
        textField("Nom", Binding<std::string>::constant("a\"b")) }) };
    std::string html = renderHtml(graph.update({ 400, 300 }));
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; co"), std::string::npos);
    EXPECT_EQ(html.find("hunter2"), std::string::npos);
    EXPECT_NE(html.find("value=\"a&quot;b\""), std::string::npos);
}

// A glyph speaks the catalog's words for its symbol, or nothing: never the symbol's internal name.
TEST(HtmlRenderer, SymbolsAreNamedInTheCatalogsWordsOrHidden)
{
    EnvironmentValues environment;
    environment.set(env::catalog, TextCatalog([](std::string const& key, std::string const&) {
        return key == "symbol.waveform" ? std::optional<std::string>("Forme d’onde") : std::nullopt;
    }));
    struct Case {
        char const* name;
        View view;
        std::string expected;
    };
    std::vector<Case> const cases = {
        { "named_by_the_catalog", symbol("waveform"), "role=\"img\" aria-label=\"Forme d’onde\"" },
        { "unknown_to_the_catalog", symbol("doc.badge.gearshape"), "aria-hidden=\"true\"" },
        { "in_a_label_whose_title_speaks", label("Dictée", "waveform"), "aria-hidden=\"true\"" },
        { "labelled_by_the_views", symbol("waveform").accessibilityLabel("Orvalin"), "aria-hidden=\"true\"" },
    };
    for (auto const& c : cases) {
        ViewGraph graph { c.view, environment };
        std::string html = renderHtml(graph.update({ 200, 100 }));
        auto svg = html.substr(html.find("<svg"));
        EXPECT_NE(svg.substr(0, svg.find('>')).find(c.expected), std::string::npos) << c.name << ": " << html;
        EXPECT_EQ(html.find("gearshape"), std::string::npos) << c.name;
    }
}

std::string lowerAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Runs the main executor on its own thread for the duration of a test, as the application does.
struct ServedSample : ::testing::Test {
    ManualClock clock;
    MainExecutor main { clock };
    std::shared_ptr<sample::SampleModel> model = std::make_shared<sample::SampleModel>();
    ViewGraph graph { sample::SampleRoot { model } };
    PageServer server { main, clock };

    void SetUp() override
    {
        server.addSurface("main", "Orvalin", graph, { 600, 400 });
        server.start();
        main.start();
    }
    void TearDown() override
    {
        server.stop();
        main.stop();
    }
    template <class F>
    auto onMain(F f)
    {
        return test::onMain(main, std::move(f));
    }
    httplib::Client client() { return httplib::Client("127.0.0.1", server.port()); }
    std::string q() const { return "?surface=main&token=" + server.token(); }
};

// A process that is told to quit at once stops its page before the listening thread has begun to listen.
TEST(PageServerLifetime, StopRightAfterStartReturns)
{
    ManualClock clock;
    MainExecutor main { clock };
    for (int i = 0; i < 20; ++i) {
        PageServer server(main, clock);
        server.start();
        server.stop();
    }
}

// A run loop that has stopped: it keeps what is posted and never runs it.
class StoppedLoop final : public Executor {
public:
    void post(std::function<void()> work) override
    {
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(work));
        posted_.notify_all();
    }
    bool isCurrent() const override { return false; }
    void waitForPost()
    {
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [&] { return !held_.empty(); });
    }

private:
    std::mutex mutex_; // guards: held_
    std::condition_variable posted_;
    std::vector<std::function<void()>> held_;
};

// Quitting stops the page while a request waits for the loop: the request fails and the stop returns.
TEST(PageServerLifetime, ARequestWaitingOnAStoppedLoopFailsWhenThePageStops)
{
    StoppedLoop loop;
    ManualClock clock;
    ViewGraph graph { text("Orvalin") };
    PageServer server(loop, clock);
    server.addSurface("main", "Orvalin", graph, { 600, 400 });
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

TEST_F(ServedSample, RefusesRequestsWithoutTheTokenOrFromAnotherHostOrOrigin)
{
    auto c = client();
    struct Case {
        char const* name;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    std::string port = std::to_string(server.port());
    const std::vector<Case> cases = {
        { "no token", "/surface?surface=main", {}, 403 },
        { "wrong token", "/surface?surface=main&token=" + std::string(32, '0'), {}, 403 },
        { "foreign host", "/surface" + q(), { { "Host", "evil.example:" + port } }, 403 },
        { "foreign origin", "/surface" + q(), { { "Origin", "http://evil.example" } }, 403 },
        { "good", "/surface" + q(), {}, 200 },
        { "good with own origin", "/surface" + q(), { { "Origin", "http://localhost:" + port } }, 200 },
        { "unknown surface", "/surface?surface=nope&token=" + server.token(), {}, 404 },
    };
    for (auto const& cs : cases) {
        auto res = c.Get(cs.path.c_str(), cs.headers);
        ASSERT_TRUE(res) << cs.name;
        EXPECT_EQ(res->status, cs.status) << cs.name;
    }
}

TEST_F(ServedSample, PostedEventsReachTheViewsAndTheFragmentFollows)
{
    std::string id = onMain([&] {
        return *server.nodeName("main", Inspector(graph, { 600, 400 }).byLabel("increment a").identity());
    });
    auto c = client();
    auto res = c.Post(
        ("/event" + q()).c_str(), nlohmann::json { { "id", id }, { "act", "press" } }.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    auto fragment = c.Get(("/fragment" + q()).c_str());
    ASSERT_TRUE(fragment);
    EXPECT_NE(fragment->body.find("a: 1"), std::string::npos);

    auto bad = c.Post(("/event" + q()).c_str(), "not json", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

// The page is served on loopback: whatever encodings the browser offers, every answer goes out as it is.
TEST_F(ServedSample, AnswersAreNeverCompressedWhateverTheBrowserOffers)
{
    auto c = client();
    c.set_decompress(false);
    auto const plain = c.Get(("/fragment" + q()).c_str());
    ASSERT_TRUE(plain);
    struct Case {
        char const* name;
        std::string path;
        std::string offer;
    };
    std::vector<Case> const cases = {
        { "fragment_brotli", "/fragment" + q(), "br" },
        { "fragment_as_chromium_offers", "/fragment" + q(), "gzip, deflate, br, zstd" },
        { "fragment_gzip_upper_case_name", "/fragment" + q(), "gzip" },
        { "page", "/surface" + q(), "gzip, deflate, br" },
        { "page_library", "/morph.js" + q(), "br;q=1.0, gzip;q=0.8, *;q=0.1" },
    };
    for (auto const& cs : cases) {
        httplib::Headers headers { { std::string(cs.name) == "fragment_gzip_upper_case_name" ? "ACCEPT-ENCODING"
                                                                                             : "Accept-Encoding",
            cs.offer } };
        auto res = c.Get(cs.path.c_str(), headers);
        ASSERT_TRUE(res) << cs.name;
        EXPECT_EQ(res->status, 200) << cs.name;
        EXPECT_FALSE(res->has_header("Content-Encoding"))
            << cs.name << ": " << res->get_header_value("Content-Encoding");
        if (cs.path.starts_with("/fragment")) {
            EXPECT_EQ(res->body, plain->body) << cs.name;
        }
    }
}

// A page may name a node the last change replaced under the pointer: the pointer leaving it is no fault, any other
// act on it is refused.
TEST_F(ServedSample, EventsForAGoneNodeAreRefusedButThePointerLeavingIt)
{
    struct Case {
        char const* name;
        nlohmann::json event;
        int status;
    };
    std::string const gone = "zzzzz"; // a name the surface never gave
    for (auto const& c : { Case { "press", { { "id", gone }, { "act", "press" } }, 409 },
             Case { "pointer entering", { { "id", gone }, { "act", "hover" }, { "inside", true } }, 409 },
             Case { "pointer leaving", { { "id", gone }, { "act", "hover" }, { "inside", false } }, 204 } }) {
        auto res = client().Post(("/event" + q()).c_str(), c.event.dump(), "application/json");
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
    }
}

// However the refresh of a change was scheduled, one page event renders and lays the surface out once.
TEST_F(ServedSample, AnEventRendersAndLaysOutOnce)
{
    std::string id = onMain([&] {
        return *server.nodeName("main", Inspector(graph, { 600, 400 }).byLabel("increment a").identity());
    });
    auto counts = [&] { return onMain([&] { return std::pair { graph.renderCount(), graph.layoutCount() }; }); };
    auto before = counts();
    auto res = client().Post(
        ("/event" + q()).c_str(), nlohmann::json { { "id", id }, { "act", "press" } }.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    // The loop runs its work in order: the refresh the change posted has run before this call.
    auto after = counts();
    EXPECT_EQ(after.first, before.first + 1) << "renders";
    EXPECT_EQ(after.second, before.second + 1) << "layouts";
}

// A page asks for the changes since the version it shows: only the changed subtrees when the server has them,
// the whole fragment otherwise.
TEST_F(ServedSample, APageGetsThePatchesSinceItsVersionOrTheWholeFragment)
{
    auto c = client();
    auto whole = c.Get(("/fragment" + q()).c_str());
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->has_header("X-Patch"));
    std::string shown = whole->get_header_value("X-Version");
    onMain([&] { model->greeting.set("Salut"); });
    onMain([] {}); // the refresh the change posted
    auto patch = c.Get(("/fragment" + q() + "&since=" + shown).c_str());
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->get_header_value("X-Patch"), "1");
    EXPECT_EQ(patch->get_header_value("X-Version"), std::to_string(std::stoi(shown) + 1));
    EXPECT_EQ(patch->body.rfind("<template data-target=\"", 0), 0u) << patch->body;
    // Nodes go by their short names on the surface's pages, not by their identities.
    EXPECT_LE(patch->body.find('"', 23), 26u) << patch->body;
    EXPECT_EQ(whole->body.find("data-node=\":"), std::string::npos) << whole->body.substr(0, 300);
    EXPECT_EQ(patch->body.find("<template", 1), std::string::npos) << "one subtree";
    EXPECT_NE(patch->body.find(">Salut<"), std::string::npos);
    EXPECT_EQ(patch->body.find("Nom"), std::string::npos) << "an unchanged field was sent";

    auto none = c.Get(("/fragment" + q() + "&since=" + patch->get_header_value("X-Version")).c_str());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->get_header_value("X-Patch"), "1");
    EXPECT_EQ(none->body, "");
    for (std::string since : { "0", "999", "-1", "x" }) {
        auto full = c.Get(("/fragment" + q() + "&since=" + since).c_str());
        ASSERT_TRUE(full) << since;
        EXPECT_FALSE(full->has_header("X-Patch")) << since;
        EXPECT_NE(full->body.find("Salut"), std::string::npos) << since;
    }
}

// A change made after the page was rendered but before its change stream opened still reaches the page.
TEST_F(ServedSample, AChangeStreamOpenedLateTellsAtOnceOfChangesSinceThePagesVersion)
{
    auto c = client();
    auto whole = c.Get(("/fragment" + q()).c_str());
    ASSERT_TRUE(whole);
    std::string shown = whole->get_header_value("X-Version");
    onMain([&] { model->greeting.set("Salut"); });
    onMain([] {}); // the refresh the change posted

    std::string first;
    auto stream = c.Get(("/events" + q() + "&since=" + shown).c_str(), [&](char const* data, std::size_t length) {
        first.assign(data, length);
        return false; // the first message is enough
    });
    EXPECT_EQ(first, "data: " + std::to_string(std::stoi(shown) + 1) + "\n\n");
}

// Each page served numbers its own text inputs and focus moves; a fragment names the last one of the asking page that
// it shows, so a page can tell it from older ones whatever another page sends, and a page the surface does not know
// gets none.
TEST_F(ServedSample, AFragmentNamesTheLastTextInputOfTheAskingPage)
{
    std::string id = onMain([&] {
        return *server.nodeName("main", Inspector(graph, { 600, 400 }).byId("name").identity());
    });
    auto c = client();
    auto connectionOf = [&] {
        auto page = c.Get(("/surface" + q()).c_str());
        std::smatch found;
        std::regex const line("\"connection\":([0-9]+)");
        EXPECT_TRUE(page && std::regex_search(page->body, found, line));
        return found.size() > 1 ? found[1].str() : std::string("none");
    };
    auto const first = connectionOf(), second = connectionOf();
    ASSERT_NE(first, second);
    auto inputSeq = [&](std::string const& connection) {
        auto fragment = c.Get(("/fragment" + q() + "&page=" + connection).c_str());
        EXPECT_TRUE(fragment);
        return fragment && fragment->has_header("X-Input-Seq") ? fragment->get_header_value("X-Input-Seq")
                                                               : std::string("none");
    };
    EXPECT_EQ(inputSeq(first), "0");
    struct Input {
        std::string connection, id, value;
        int seq, status;
    };
    for (auto const& input : { Input { first, id, "A", 7, 204 }, Input { first, id, "Ad", 8, 204 },
             Input { second, id, "Adb", 1, 204 }, Input { second, "gone", "x", 2, 409 } }) {
        auto res = c.Post(("/event" + q()).c_str(),
            nlohmann::json { { "id", input.id }, { "act", "text" }, { "value", input.value }, { "seq", input.seq },
                { "page", std::stoull(input.connection) } }
                .dump(),
            "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, input.status) << input.value;
    }
    EXPECT_EQ(inputSeq(first), "8");
    EXPECT_EQ(inputSeq(second), "2") << "a refused input has its answer too";
    // The page numbers the focus it moves as it numbers text: an answer from before it would move the focus back.
    auto focused = c.Post(("/event" + q()).c_str(),
        nlohmann::json { { "id", id }, { "act", "focus" }, { "seq", 9 }, { "page", std::stoull(first) } }.dump(),
        "application/json");
    ASSERT_TRUE(focused);
    EXPECT_EQ(inputSeq(first), "9");
    EXPECT_EQ(inputSeq("999"), "none");
    EXPECT_EQ(inputSeq("x"), "none");
    EXPECT_NE(c.Get(("/fragment" + q()).c_str())->body.find("Bonjour Adb"), std::string::npos);
}

struct MalformedEvent {
    char const* name;
    std::string body;
};

class MalformedEvents : public ServedSample, public ::testing::WithParamInterface<MalformedEvent> { };

// A field of the wrong type is the client's fault: 400, and no internal text in the answer.
TEST_P(MalformedEvents, AreRefusedWithoutInternalDetail)
{
    auto res = client().Post(("/event" + q()).c_str(), GetParam().body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_FALSE(res->has_header("EXCEPTION_WHAT")) << res->get_header_value("EXCEPTION_WHAT");
    EXPECT_EQ(res->body.find("json"), std::string::npos) << res->body;
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedEvents,
    ::testing::Values(MalformedEvent { "key_as_number", R"({"act":"key","key":5})" },
        MalformedEvent { "modifier_as_text", R"({"act":"key","key":"k","command":"yes"})" },
        MalformedEvent { "id_as_number", R"({"act":"press","id":7})" },
        MalformedEvent { "value_as_list", R"({"act":"text","id":"x","value":[1]})" },
        MalformedEvent { "seq_negative", R"({"act":"text","id":"x","value":"a","seq":-1})" },
        MalformedEvent { "seq_as_text", R"({"act":"text","id":"x","value":"a","seq":"2"})" },
        MalformedEvent { "page_negative", R"({"act":"text","id":"x","value":"a","seq":1,"page":-3})" },
        MalformedEvent { "drag_distance_as_text", R"({"act":"drag","id":"x","phase":"began","dx":"3","dy":0})" },
        MalformedEvent { "drag_phase_as_number", R"({"act":"drag","id":"x","phase":1,"dx":3,"dy":0})" },
        MalformedEvent { "act_missing", R"({"id":"x"})" }, MalformedEvent { "list", "[]" },
        MalformedEvent { "not_json", "not json" }),
    [](const ::testing::TestParamInfo<MalformedEvent>& info) { return std::string(info.param.name); });

// A raw connection to the page, for requests that a browser never sends.
class RawClient {
public:
    explicit RawClient(int port)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(RawClient const&) = delete;
    RawClient& operator=(RawClient const&) = delete;

    bool connected() const { return connected_; }
    void send(std::string const& bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            auto count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return; // the server may close before taking it all
            sent += static_cast<std::size_t>(count);
        }
    }
    // The answer's status line; empty when the connection ends first or nothing comes within a minute.
    std::string statusLine()
    {
        std::string received;
        while (received.find("\r\n") == std::string::npos) {
            pollfd ready { fd_, POLLIN, 0 };
            char buffer[1024];
            if (::poll(&ready, 1, 60'000) != 1)
                return "";
            auto count = ::recv(fd_, buffer, sizeof buffer, 0);
            if (count <= 0)
                return "";
            received.append(buffer, static_cast<std::size_t>(count));
        }
        return received.substr(0, received.find("\r\n"));
    }

private:
    int fd_;
    bool connected_ = false;
};

std::string head(std::string const& target, int port, std::string const& extra = "")
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra;
}

TEST_F(ServedSample, OpenChangeStreamsLeaveWorkersForEveryOtherRequest)
{
    std::vector<std::unique_ptr<RawClient>> streams;
    for (std::size_t i = 0; i < PageServerLimits {}.streamWorkers; ++i) {
        streams.push_back(std::make_unique<RawClient>(server.port()));
        streams.back()->send(head("/events" + q(), server.port(), "\r\n"));
        ASSERT_EQ(streams.back()->statusLine(), "HTTP/1.1 200 OK") << i;
    }
    RawClient oneMore(server.port());
    oneMore.send(head("/events" + q(), server.port(), "\r\n"));
    EXPECT_EQ(oneMore.statusLine(), "HTTP/1.1 503 Service Unavailable");

    auto c = client();
    auto fragment = c.Get(("/fragment" + q()).c_str());
    ASSERT_TRUE(fragment);
    EXPECT_EQ(fragment->status, 200);
    auto page = c.Get(("/surface" + q()).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST_F(ServedSample, RequestsThatNeverEndTheirHeadersHoldNoWorker)
{
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 24; ++i) {
        slow.push_back(std::make_unique<RawClient>(server.port()));
        slow.back()->send(head("/fragment" + q(), server.port(), "X-Slow: a"));
    }
    auto fragment = client().Get(("/fragment" + q()).c_str());
    ASSERT_TRUE(fragment);
    EXPECT_EQ(fragment->status, 200);
}

// A stranger's request line is answered at once, before its headers; strangers holding every place for connections
// still sending make room for the page's own request.
TEST_F(ServedSample, StrangersHoldingConnectionsNeverKeepThePageOut)
{
    RawClient stranger(server.port());
    stranger.send("GET /fragment?surface=main&token=" + std::string(32, '0') + " HTTP/1.1\r\nX-Slow: a");
    EXPECT_EQ(stranger.statusLine(), "HTTP/1.1 403 Forbidden");

    std::vector<std::unique_ptr<RawClient>> idle;
    for (std::size_t i = 0; i < PageServerLimits {}.waitingConnections; ++i) {
        idle.push_back(std::make_unique<RawClient>(server.port()));
        if (i % 2 == 1)
            idle.back()->send("GET /fragment?surface=main"); // no end to its request line
    }
    auto fragment = client().Get(("/fragment" + q()).c_str());
    ASSERT_TRUE(fragment);
    EXPECT_EQ(fragment->status, 200);
}

struct OversizeHead {
    char const* name;
    std::string headers;
};

class OversizeHeads : public ServedSample, public ::testing::WithParamInterface<OversizeHead> { };

// Refused as soon as the cap is passed, without waiting for the end of the head or keeping what came.
TEST_P(OversizeHeads, AreRefusedAtTheCap)
{
    RawClient raw(server.port());
    raw.send(head("/fragment" + q(), server.port(), GetParam().headers));
    EXPECT_EQ(raw.statusLine(), "HTTP/1.1 431 Request Header Fields Too Large");
}

std::string manyLines()
{
    std::string lines;
    for (int i = 0; i < 1500; ++i)
        lines += "X-Line-" + std::to_string(i) + ": aaaaaaaa\r\n";
    return lines;
}

INSTANTIATE_TEST_SUITE_P(Cases, OversizeHeads,
    ::testing::Values(OversizeHead { "one_long_line", "X-Big: " + std::string(20 * 1024, 'a') },
        OversizeHead { "many_short_lines", manyLines() }),
    [](const ::testing::TestParamInfo<OversizeHead>& info) { return std::string(info.param.name); });

// One deadline for the whole request from its connection, however often its bytes come.
TEST(PageServerLimitsTest, ARequestNotInByItsDeadlineIsDropped)
{
    test::WatchedClock clock;
    ManualClock loopClock;
    MainExecutor main { loopClock };
    ViewGraph graph { text("Orvalin") };
    PageServer server(main, clock);
    server.addSurface("main", "Orvalin", graph, { 600, 400 });
    server.start();
    RawClient raw(server.port());
    raw.send(head("/fragment?surface=main&token=" + server.token(), server.port(), "X-Slow: a"));
    clock.waitForReads(); // the connection is taken and its deadline set
    raw.send("a");
    clock.advance(PageServerLimits {}.requestDeadline + std::chrono::milliseconds(1));
    RawClient next(server.port()); // wakes the server, which finds the first request late
    EXPECT_EQ(raw.statusLine(), "HTTP/1.1 408 Request Timeout");
    server.stop();
}

// The address printed at start-up lists the windows; one that opens or closes while the list shows (the main window
// comes a moment after start-up) appears there or goes, without a reload.
TEST_F(ServedSample, TheListOfWindowsFollowsThemAsTheyOpenAndClose)
{
    auto chromium = testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    test::TemporaryFolder profile;
    testing::BrowserPage page(*chromium, profile.path().string(),
        "http://127.0.0.1:" + std::to_string(server.port()) + "/?token=" + server.token());
    std::string const opened = "[...document.querySelectorAll('a')].some(a => a.href.includes('surface=later'))";
    ASSERT_TRUE(page.waitFor("document.querySelectorAll('a').length === 1"));
    ViewGraph later { text("plus tard") };
    onMain([&] { server.addSurface("later", "Fenêtre <plus tard>", later, { 300, 200 }); });
    ASSERT_TRUE(page.waitFor(opened));
    EXPECT_EQ(page.evaluate("document.body.innerText.includes('Fenêtre <plus tard>')"), true);
    onMain([&] { server.removeSurface("later"); });
    EXPECT_TRUE(page.waitFor("!(" + opened + ")"));
}

TEST_F(ServedSample, HeadlessChromiumClicksAndTypesSeesTheChangeAndIsRefusedNothing)
{
    auto chromium = testing::findChromium();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    test::TemporaryFolder profile;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/surface" + q();
    testing::ChromiumPipe browser(*chromium, profile.path().string(), "about:blank");

    auto targets = browser.call("Target.getTargets");
    std::string targetId;
    for (auto const& t : targets["targetInfos"]) {
        if (t["type"] == "page")
            targetId = t["targetId"];
    }
    ASSERT_FALSE(targetId.empty());
    std::string session
        = browser.call("Target.attachToTarget", { { "targetId", targetId }, { "flatten", true } })["sessionId"];
    browser.call("Network.enable", nlohmann::json::object(), session);
    browser.call("Page.navigate", { { "url", url } }, session);
    auto evaluate = [&](std::string const& script) {
        auto r = browser.call("Runtime.evaluate",
            { { "expression", script }, { "awaitPromise", true }, { "returnByValue", true } }, session);
        return r["result"].value("value", nlohmann::json());
    };
    // Waits in the page until `condition` holds, for at most ten seconds.
    auto waitFor = [&](std::string const& condition) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            try {
                return evaluate("(async () => { for (let i = 0; i < 200; i++) { try { if (" + condition
                    + ") return true; } catch (e) {} await new Promise(r => setTimeout(r, 50)); } return false; })()");
            } catch (const std::runtime_error&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the page was still loading
            }
        }
        return evaluate("(async () => { for (let i = 0; i < 200; i++) { try { if (" + condition
            + ") return true; } catch (e) {} await new Promise(r => setTimeout(r, 50)); } return false; })()");
    };

    ASSERT_EQ(waitFor("document.body.dataset.ready === 'true'"), true);
    evaluate("document.querySelector('[aria-label=\"increment a\"]').click()");
    EXPECT_EQ(waitFor("document.body.innerText.includes('a: 1')"), true);

    evaluate("document.querySelector('input[placeholder=\"Nom\"]').focus()");
    browser.call("Input.insertText", { { "text", "Ada" } }, session);
    EXPECT_EQ(waitFor("document.body.innerText.includes('Bonjour Ada')"), true);

    EXPECT_EQ(onMain([&] { return Inspector(graph, { 600, 400 }).byId("count-a").text(); }), "a: 1");
    EXPECT_EQ(onMain([&] { return Inspector(graph, { 600, 400 }).byId("name").value(); }), "Ada");

    // Nothing the page or the browser asked for on its own (an icon, say) was refused: a person's console stays clean.
    evaluate("1");
    for (auto const& event : browser.events()) {
        if (event.value("method", "") == "Network.responseReceived") {
            auto const& response = event["params"]["response"];
            EXPECT_LT(response.value("status", 0), 400) << response.value("url", "");
            // Chromium offers every encoding it knows; on loopback none is worth its time.
            for (auto const& [name, value] : response["headers"].items()) {
                EXPECT_NE(lowerAscii(name), "content-encoding") << response.value("url", "") << ": " << value;
            }
        }
        // The page cancels its own waits on the change stream when it asks again: those are not failures.
        if (event.value("method", "") == "Network.loadingFailed") {
            EXPECT_TRUE(event["params"].value("canceled", false)) << event.dump();
        }
    }
}

// The main executor, driven by hand on the test's thread, counting the work posted to it: a request's work is known
// to wait in the loop once the count has grown.
class CountedLoop final : public Executor {
public:
    explicit CountedLoop(MainExecutor& main)
        : main_(main)
    {
    }
    void post(std::function<void()> work) override
    {
        main_.post(std::move(work));
        counted();
    }
    void postFirst(std::function<void()> work) override
    {
        main_.postFirst(std::move(work));
        counted();
    }
    bool isCurrent() const override { return main_.isCurrent(); }
    void waitForPosts(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [&] { return posts_ >= count; });
    }
    std::size_t posts()
    {
        std::lock_guard lock(mutex_);
        return posts_;
    }

private:
    void counted()
    {
        {
            std::lock_guard lock(mutex_);
            ++posts_;
        }
        posted_.notify_all();
    }
    MainExecutor& main_;
    std::mutex mutex_; // guards: posts_
    std::condition_variable posted_;
    std::size_t posts_ = 0;
};

// A scroll report that reaches the loop behind other work (another page's press, the application's own work) is
// answered first: the work queued before it finds the list scrolled. Scroll reports keep their own order.
TEST(PageServerOrder, AScrollReportIsAnsweredBeforeTheWorkQueuedBeforeIt)
{
    ManualClock clock;
    MainExecutor main { clock };
    CountedLoop loop { main };
    Size const size { 400, 300 };
    std::vector<std::string> seen; // by each piece of other work, the list's offset when it ran
    ViewGraph* shown = nullptr;
    auto offsetNow = [&] { return std::to_string(int(Inspector(*shown, size).byId("list").scrollOffset().y)); };
    std::vector<View> rows;
    for (int i = 0; i < 100; ++i)
        rows.push_back(text("Ligne " + std::to_string(i)).frame(300, 40));
    ViewGraph graph { column({ button("Marquer", [&] { seen.push_back("press at " + offsetNow()); }).id("mark"),
        scroll(column(std::move(rows), HAlign::leading, 0)).id("list").frame(400, 250) }) };
    shown = &graph;
    PageServer server { loop, clock };
    server.addSurface("main", "Orvalin", graph, size);
    server.start();
    auto const query = "?surface=main&token=" + server.token();
    // The names the page knows the nodes by; this thread is the loop's.
    auto const markId = *server.nodeName("main", Inspector(graph, size).byId("mark").identity());
    auto const listId = *server.nodeName("main", Inspector(graph, size).byId("list").identity());

    enum class Kind { press, posted, scroll };
    struct Step {
        Kind kind;
        double y = 0;
    };
    struct Case {
        char const* name;
        std::vector<Step> steps; // in the order they reach the loop
        std::vector<std::string> seen;
        double scrolledTo;
    };
    Case const cases[] = {
        { "behind another page's press", { { Kind::press }, { Kind::scroll, 600 } }, { "press at 600" }, 600 },
        { "behind the application's work", { { Kind::posted }, { Kind::scroll, 600 } }, { "posted at 600" }, 600 },
        { "two reports behind work", { { Kind::posted }, { Kind::scroll, 300 }, { Kind::scroll, 900 } },
            { "posted at 900" }, 900 },
    };
    for (auto const& c : cases) {
        Inspector(graph, size).byId("list").scrollTo({ 0, 0 });
        main.runUntilIdle();
        seen.clear();
        std::vector<std::thread> requests;
        std::vector<int> statuses(c.steps.size(), 0);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            auto const& step = c.steps[i];
            auto const before = loop.posts();
            if (step.kind == Kind::posted) {
                loop.post([&] { seen.push_back("posted at " + offsetNow()); });
            } else {
                auto const event = step.kind == Kind::press
                    ? nlohmann::json { { "id", markId }, { "act", "press" } }
                    : nlohmann::json { { "id", listId }, { "act", "scroll" }, { "x", 0 }, { "y", step.y } };
                requests.emplace_back([&, event, i] {
                    httplib::Client client("127.0.0.1", server.port());
                    auto res = client.Post(("/event" + query).c_str(), event.dump(), "application/json");
                    statuses[i] = res ? res->status : -1;
                });
            }
            loop.waitForPosts(before + 1); // the step waits in the loop before the next one comes
        }
        main.runUntilIdle();
        for (auto& request : requests)
            request.join();
        main.runUntilIdle();
        EXPECT_EQ(seen, c.seen) << c.name;
        EXPECT_EQ(Inspector(graph, size).byId("list").scrollOffset().y, c.scrolledTo) << c.name;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            if (c.steps[i].kind != Kind::posted) {
                EXPECT_EQ(statuses[i], 204) << c.name << " step " << i;
            }
        }
    }
    server.stop();
}

} // namespace
} // namespace lumora::ui
