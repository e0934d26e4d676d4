/*
 * Tests how links in a text gain the titles of their pages, at three depths. One fixture serves
 * pages from a loopback server and fetches them with the default load over HTTP. The rule tests
 * call the parsing and address helpers directly, or pass a scripted load that replays prepared
 * answers, so redirects can be examined without a network. The last fixture runs the whole
 * operation on a model and checks its history, its message and the document on disk. What links
 * the three is the load function handed to each fetch: replacing it changes where pages come from
 * and leaves the rest of the path as it is.
 */
#include <gtest/gtest.h>

#include <deque>

#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "library/LinkTitleFetcher.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/LoopbackServer.hpp"

namespace lumora::test {
namespace {

void servePage(
    httplib::Response& response, std::string const& body, std::string const& type = "text/html; charset=utf-8")
{
    response.status = 200;
    response.set_content(body, type);
}

// Pages on a loopback peer, fetched through the real load.
class LinkTitleFetcherTest : public ::testing::Test {
protected:
    // Routes are registered before start(), and the load is built after it from the running
    // server's client configuration. Keep that order when adding pages.
    LinkTitleFetcherTest()
    {
        // Upper-case tag with an attribute: a search for the literal "<title>" would miss it.
        server_.get("/a",
            [](auto const&, auto& res) { servePage(res, "<html><head><TITLE lang=fr>Page A</TITLE></head></html>"); });
        // There is no title element here, so the title has to come from og:title, written with
        // single quotes and placed after a meta tag that must be passed over.
        server_.get("/og", [](auto const&, auto& res) {
            servePage(
                res, "<meta name=\"description\" content=\"no\"><meta property='og:title' content='Graph title'>");
        });
        // The error page carries a title on purpose, so that only its status can explain why no
        // title comes back.
        server_.get("/missing", [](auto const&, auto& res) {
            res.status = 404;
            res.set_content("<title>Not found</title>", "text/html");
        });
        server_.get("/pdf", [](auto const&, auto& res) { servePage(res, "<title>PDF</title>", "application/pdf"); });
        server_.get("/untitled", [](auto const&, auto& res) { servePage(res, "<p>nothing</p>"); });
        // Mixes references that decode, names that do not, an empty "&;" and runs of spaces and
        // newlines, so decoding and collapsing are checked together.
        server_.get("/entities", [](auto const&, auto& res) {
            servePage(res, "<title>\n  Caf&eacute;   &amp;\n  th&#x2014;  &bogus; &; &abcdefghijklm;\n</title>");
        });
        server_.get(
            "/long", [](auto const&, auto& res) { servePage(res, "<title>" + std::string(200, 'L') + "</title>"); });
        server_.get("/cut", [](auto const&, auto& res) {
            // The last byte kept is the first half of an "é": dropping it keeps the page UTF-8.
            std::string body = "<title>Café</title>";
            // The size counts bytes: the title element takes 20, as its "é" is two bytes long.
            // Padding by the maximum minus 21 brings the body to one byte under the limit, and the
            // next "é" then straddles it.
            body += std::string(LinkTitleFetcher::maximumPageBytes - body.size() - 1, ' ');
            body += "é and much more after the limit";
            servePage(res, body);
        });
        // Counts down to a final page: /hop/1 redirects to /hop/0, which answers with "Arrived".
        // The Location is relative, so the client must resolve it against the address it asked.
        server_.get(R"(/hop/(\d+))", [](auto const& req, auto& res) {
            auto const left = std::stoi(req.matches[1]);
            if (left == 0) {
                servePage(res, "<title>Arrived</title>");
            } else {
                res.status = 302;
                res.set_header("Location", "/hop/" + std::to_string(left - 1));
            }
        });
        server_.start();
        load_ = LinkTitleFetcher::defaultLoad(pool_, net::HttpClient::create(server_.clientConfiguration()));
    }

    // Fetches one path of the loopback server and blocks until the title, or nullopt, is known.
    std::optional<std::string> title(std::string const& path)
    {
        return syncWait(LinkTitleFetcher::fetchTitle(server_.url(path), load_));
    }

    // Members are destroyed in reverse order, so load_ goes before the pool and the server it was
    // built from.
    LoopbackServer server_;
    ThreadPool pool_ { 1 };
    LinkLoad load_;
};

TEST_F(LinkTitleFetcherTest, ExpandsLinksKeepingTheirPunctuationOutside)
{
    auto const a = server_.url("/a");
    // Each link touches punctuation (a full stop, a closing parenthesis, an exclamation mark) that
    // must stay outside the address, or the wrong page would be asked for. The title goes in front
    // of its link, and the link that yields a 404 stays bare.
    auto const text = "Voir " + a + ". Puis (" + server_.url("/og") + ") et " + server_.url("/missing") + "!";
    auto const expanded = syncWait(LinkTitleFetcher::expandLinks(text, load_));
    EXPECT_EQ(expanded,
        "Voir Page A — " + a + ". Puis (Graph title — " + server_.url("/og") + ") et " + server_.url("/missing") + "!");

    // An upper-case scheme and an ftp address must both come back exactly as written.
    std::string const untouched = "HTTP://PAGES.TEST/a and ftp://x.test/a";
    EXPECT_EQ(syncWait(LinkTitleFetcher::expandLinks(untouched, load_)), untouched);
}

TEST_F(LinkTitleFetcherTest, TitlesAreDecodedCollapsedAndCut)
{
    struct Case {
        std::string path;
        std::optional<std::string> expected;
    };
    // A page without a usable title gives nullopt, not an empty string, whether the cause is its
    // status, its content type or its markup. "/long" shows the cut: 200 letters come back as 80.
    // "/hop/0" answers without redirecting, which makes it the control for the redirect test
    // below.
    for (auto const& c : std::vector<Case> {
             { "/missing", std::nullopt },
             { "/pdf", std::nullopt },
             { "/untitled", std::nullopt },
             { "/entities", "Café & th— &bogus; &; &abcdefghijklm;" },
             { "/long", std::string(80, 'L') },
             { "/cut", "Café" },
             { "/hop/0", "Arrived" },
         }) {
        EXPECT_EQ(title(c.path), c.expected) << c.path;
    }
}

// The peer's name is public but it answers from this machine: the redirect's connection is refused.
TEST_F(LinkTitleFetcherTest, RedirectOntoAnInternalPeerIsRefusedWhateverItsName)
{
    // The first request reaches the same server and is allowed, and "/hop/0" has a title when
    // asked for directly, so nullopt here comes from following the redirect.
    EXPECT_EQ(title("/hop/1"), std::nullopt);
}

TEST(LinkTitleFetcherRulesTest, CharacterReferences)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Decimal 233 and hexadecimal E9 are the same character, and the "x" may be in either case.
    // Whatever cannot be decoded stays as typed: an unknown name, a surrogate such as D800, a
    // number beyond the Unicode range, or a reference without its semicolon.
    for (auto const& c : std::vector<Case> {
             { "a &amp; b", "a & b" },
             { "&#233;&#xE9;&#XE9;", "ééé" },
             { "&unknown;", "&unknown;" },
             { "&;", "&;" },
             { "&#xD800;", "&#xD800;" },
             { "&#12345678901;", "&#12345678901;" },
             { "&amp", "&amp" },
             { "&lt;&gt;&quot;&apos;&nbsp;", "<>\"'\u00A0" },
         }) {
        EXPECT_EQ(LinkTitleFetcher::decodeHTMLEntities(c.in), c.out) << c.in;
    }
}

// A load that answers from a script and records the addresses asked.
struct ScriptedLoad {
    // One answer is consumed per request, in order. The script must hold at least as many answers
    // as the fetch makes requests, because front() on an empty deque is undefined.
    std::deque<net::HttpResponse> answers;
    std::vector<std::string> asked;
    std::vector<bool> refusingInternalPeers {};

    // The returned function captures this object by pointer, so the ScriptedLoad must outlive each
    // fetch that uses it.
    LinkLoad function()
    {
        return [this](net::HttpRequest request) -> Task<net::HttpResponse> {
            asked.push_back(request.url);
            refusingInternalPeers.push_back(request.refuseInternalPeers);
            auto answer = answers.front();
            answers.pop_front();
            co_return answer;
        };
    }
};

net::HttpResponse redirect(std::string location)
{
    net::HttpResponse response;
    response.status = 301;
    response.headers.add("Location", std::move(location));
    return response;
}

net::HttpResponse page(std::string body)
{
    net::HttpResponse response;
    response.status = 200;
    response.headers.add("Content-Type", "text/html");
    response.body = std::move(body);
    return response;
}

TEST(LinkTitleFetcherRulesTest, RedirectsIntoInternalAddressesOrDownToHttpAreRefused)
{
    // The first target is refused for dropping from https to http, the others for naming an
    // internal host, including an IPv4 loopback address written inside an IPv6 one.
    for (auto const* target : { "http://secure.test/x", "https://127.0.0.1/x", "https://localhost/",
             "https://10.1.2.3/", "https://192.168.0.1/", "https://172.20.0.1/", "https://169.254.169.254/latest",
             "https://[::1]/", "https://[fe80::1]/", "https://[::ffff:127.0.0.1]/" }) {
        // A titled page waits behind the redirect, so a redirect followed by mistake would show up
        // as "Internal".
        ScriptedLoad load { { redirect(target), page("<title>Internal</title>") }, {} };
        EXPECT_EQ(syncWait(LinkTitleFetcher::fetchTitle("https://secure.test/start", load.function())), std::nullopt)
            << target;
        // One address asked means the target was rejected before any request was made for it.
        EXPECT_EQ(load.asked.size(), 1u) << target;
    }
    // An address starting with "//" takes its scheme from the request, so this one remains https
    // and is followed.
    ScriptedLoad allowed { { redirect("//other.test/b?q=1"), page("<title>Elsewhere</title>") }, {} };
    EXPECT_EQ(syncWait(LinkTitleFetcher::fetchTitle("https://secure.test/a/start", allowed.function())), "Elsewhere");
    EXPECT_EQ(allowed.asked.back(), "https://other.test/b?q=1");
}

TEST(LinkTitleFetcherRulesTest, FollowsAtMostThreeRedirectsEachRefusingInternalPeers)
{
    ScriptedLoad three { { redirect("https://b.test/"), redirect("https://c.test/"), redirect("https://d.test/"),
                             page("<title>Arrived</title>") },
        {} };
    EXPECT_EQ(syncWait(LinkTitleFetcher::fetchTitle("https://a.test/", three.function())), "Arrived");
    // The address the person dictated is fetched as is; only where a server sends us is checked at connection.
    EXPECT_EQ(three.refusingInternalPeers, (std::vector<bool> { false, true, true, true }));

    // The start and three redirects make four requests. The fourth redirect, to e.test, is
    // received but not followed, and the fetch gives nullopt.
    ScriptedLoad four { { redirect("https://b.test/"), redirect("https://c.test/"), redirect("https://d.test/"),
                            redirect("https://e.test/"), page("<title>Too far</title>") },
        {} };
    EXPECT_EQ(syncWait(LinkTitleFetcher::fetchTitle("https://a.test/", four.function())), std::nullopt);
    EXPECT_EQ(four.asked.size(), 4u);
}

TEST(LinkTitleFetcherRulesTest, RedirectAddressesResolveAgainstTheRequest)
{
    struct Case {
        std::string location;
        std::string expected;
    };
    // The base is "/dir/page?q": "sibling" replaces the last segment, "../up" climbs out of
    // "/dir/", and "?page=2" keeps the path but replaces the query.
    for (auto const& c : std::vector<Case> {
             { "https://x.test/y", "https://x.test/y" },
             { "/root", "https://site.test/root" },
             { "sibling", "https://site.test/dir/sibling" },
             { "../up", "https://site.test/up" },
             { "?page=2", "https://site.test/dir/page?page=2" },
         }) {
        EXPECT_EQ(LinkTitleFetcher::resolveAddress("https://site.test/dir/page?q", c.location), c.expected)
            << c.location;
    }
}

class LinkTitlesModelTest : public LibraryModelFixture {
protected:
    // Replaces the whole history with this one entry, so front() is the entry under test after
    // each call.
    UUID addEntry(std::unique_ptr<LumoraModel>& model, std::string text)
    {
        Transcript entry;
        entry.id = UUID::random();
        entry.date = startDate();
        entry.text = std::move(text);
        model->library().history = std::vector<Transcript> { entry };
        return entry.id;
    }
};

TEST_F(LinkTitlesModelTest, RewritesTheEntryOnlyWhenItsTextIsUnchanged)
{
    auto model = loadedModel();
    auto const id = addEntry(model, "Lire https://news.test/a.");
    ScriptedLoad load { { page("<title>Titre</title>") }, {} };
    syncWait(executor_, model->library().fetchLinkTitles(id, load.function()));
    EXPECT_EQ(model->library().history->front().text, "Lire Titre — https://news.test/a.");
    EXPECT_EQ(*model->operationMessage, "Titres des liens ajoutés.");
    // The new text must also reach library.json, not just the history in memory.
    EXPECT_NE(readDocument().find("Titre —"), std::string::npos);

    auto const edited = addEntry(model, "Lire https://news.test/b");
    // Edits the entry from inside the load, while the fetch is waiting for its page. The title
    // that arrives afterwards belongs to a text that no longer exists and must be dropped.
    LinkLoad editing = [&](net::HttpRequest) -> Task<net::HttpResponse> {
        auto entries = *model->library().history;
        entries.front().text = "edited meanwhile https://news.test/b";
        model->library().history = entries;
        co_return page("<title>Late</title>");
    };
    syncWait(executor_, model->library().fetchLinkTitles(edited, editing));
    EXPECT_EQ(model->library().history->front().text, "edited meanwhile https://news.test/b");
    EXPECT_FALSE(model->operationMessage->has_value()); // the progress message does not outlive the fetch

    auto const editedWithMessage = addEntry(model, "Lire https://news.test/b");
    LinkLoad editingWithMessage = [&](net::HttpRequest) -> Task<net::HttpResponse> {
        auto entries = *model->library().history;
        entries.front().text = "edited again https://news.test/b";
        model->library().history = entries;
        model->operationMessage = std::string("Entrée modifiée.");
        co_return page("<title>Late</title>");
    };
    syncWait(executor_, model->library().fetchLinkTitles(editedWithMessage, editingWithMessage));
    EXPECT_EQ(*model->operationMessage, "Entrée modifiée."); // a newer message is not the fetch's to clear

    auto const none = addEntry(model, "Lire https://news.test/c");
    ScriptedLoad failing { { page("<p>no title</p>") }, {} };
    syncWait(executor_, model->library().fetchLinkTitles(none, failing.function()));
    EXPECT_EQ(*model->operationMessage, "Aucun titre récupéré : les liens restent inchangés.");

    // Clears the message left by the previous case, so that any message found below would come
    // from this fetch.
    model->operationMessage = std::nullopt;
    auto const plain = addEntry(model, "no link here");
    // The script's only answer was used up above, so a text without links has to finish without
    // calling the load.
    syncWait(executor_, model->library().fetchLinkTitles(plain, failing.function()));
    EXPECT_FALSE(model->operationMessage->has_value());
}

} // namespace
} // namespace lumora::test
