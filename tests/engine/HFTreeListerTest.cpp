/*
 * Drives the listing of a hub repository, mostly against a loopback hub that serves tree pages and
 * records the requests it gets. The Lister fixture joins a page fetcher on the current session to
 * the folder walk and waits for the result, so that tests can compare files, errors, log lines and
 * requests. Listings of hundreds of pages come from a coroutine instead of the hub, and the
 * parsing of the Link header is tested on bare responses.
 */
#include "engine/foundation/download/HFTreeLister.hpp"
#include "HubFixture.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velquor {
namespace {

using lumora::test::HubReply;

constexpr char const* listerRepo = "velquor/lister-test";

} // namespace

// gtest finds PrintTo by argument-dependent lookup, which would not see it inside the unnamed
// namespace. That is why the unnamed namespace is closed before it and opened again after it.
void PrintTo(RemoteFile const& file, std::ostream* out) { *out << file.path << " (" << file.size << " bytes)"; }

namespace {

using test::thrownBy;

class Lister : public test::HubTest {
protected:
    // Runs the whole walk to its end on the calling thread. Errors of the walk come out of
    // syncWait, which is what the thrownBy calls below rely on.
    std::vector<RemoteFile> list(std::string const& path = {}, HFTreeLister::Include include = nullptr)
    {
        // No filter given means that every file is kept and every folder is entered.
        if (!include) {
            include = [](std::string const&, bool) { return true; };
        }
        auto session = ModelHub::session();
        // The lambda holds its own copy of the session and uses it for each page of the walk.
        HFTreeLister::PageFetcher fetch
            = [session](std::string url) { return HFTreeLister::listTree(std::move(url), session); };
        return lumora::syncWait(HFTreeLister::listFiles(listerRepo, path, include, fetch));
    }

    // The request path under which the hub records a listing: "sub" gives
    // "/api/models/velquor/lister-test/tree/main/sub", and an empty folder adds no trailing slash.
    std::string treePath(std::string const& folder = {}) const
    {
        return std::string("/api/models/") + listerRepo + "/tree/main" + (folder.empty() ? "" : "/" + folder);
    }

    // Each file holds the single byte "x", hence the size of 1 in the expected lists.
    void addFiles(std::vector<std::string> const& paths)
    {
        for (auto const& path : paths) {
            hub.addFile(listerRepo, path, "x");
        }
    }
};

TEST_F(Lister, EmptyListingGivesNoFiles)
{
    hub.setListing(listerRepo, "", "[]");
    EXPECT_TRUE(list().empty());
}

// Three files at two a page take two requests. The first carries no query, and the second carries
// the cursor 2 from the link of the first page.
TEST_F(Lister, FollowsLinkPagesInOrder)
{
    addFiles({ "a.json", "b.json", "c.json" });
    hub.setPageSize(2);
    EXPECT_EQ(list(), (std::vector<RemoteFile> { { "a.json", 1 }, { "b.json", 1 }, { "c.json", 1 } }));
    auto const requests = hub.requestsFor(treePath());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].query.empty());
    EXPECT_EQ(requests[1].query.find("cursor")->second, "2");
}

// The second page brings c.json but links to a cursor already followed. The walk ends there
// without an error: all three files are kept and the warning counts two pages.
TEST_F(Lister, RepeatedCursorStopsWithAWarningAndKeepsWhatWasGathered)
{
    addFiles({ "a.json", "b.json", "c.json" });
    hub.setPageSize(2);
    hub.repeatCursor(listerRepo, "");
    EXPECT_EQ(list().size(), 3u);
    auto const lines = logLines();
    auto const expected
        = "Pagination cursor for repo root repeats " + hub.treeURL(listerRepo) + "; stopping after 2 page(s).";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
}

TEST_F(Lister, EntersAcceptedFoldersInPlaceAndNeverFetchesRejectedOnes)
{
    addFiles({ "Encoder.mlmodelc/coremldata.bin", "Encoder.mlmodelc/weights/weight.bin", "Other.mlmodelc/model.bin",
        "config.json" });
    // Files pass the filter wherever they are, folders only under Encoder.mlmodelc. Since a
    // folder's files are reached only by entering it, rejecting Other.mlmodelc also leaves out its
    // model.bin.
    auto const files = list({},
        [](std::string const& path, bool isDirectory) { return !isDirectory || path.starts_with("Encoder.mlmodelc"); });
    // The file in weights stands before coremldata.bin, and both stand before config.json: a
    // folder's files take the place of its entry and are not put off to the end.
    EXPECT_EQ(files,
        (std::vector<RemoteFile> { { "Encoder.mlmodelc/weights/weight.bin", 1 },
            { "Encoder.mlmodelc/coremldata.bin", 1 }, { "config.json", 1 } }));
    EXPECT_TRUE(hub.requestsFor(treePath("Other.mlmodelc")).empty());
}

// A hash of 64 hexadecimal digits is given back in lower case. One that is too short, or a file
// with no "lfs" part, leaves the hash empty but keeps the file in the list.
TEST_F(Lister, ReadsTheContentHashOfLargeFiles)
{
    auto const hash = std::string(64, 'A');
    hub.setListing(listerRepo, "",
        R"([{"type":"file","path":"a.bin","size":2,"lfs":{"oid":")" + hash
            + R"(","size":2}},)"
              R"({"type":"file","path":"b.bin","size":2,"lfs":{"oid":"short"}},{"type":"file","path":"c.json","size":2}])");
    EXPECT_EQ(list(),
        (std::vector<RemoteFile> {
            { "a.bin", 2, std::string(64, 'a') }, { "b.bin", 2, std::nullopt }, { "c.json", 2, std::nullopt } }));
}

// A hub that keeps linking new pages is followed only as far as the listing's budget.
TEST_F(Lister, EndlessListingFromTheHubStopsWithListingTooLarge)
{
    hub.linkNewPagesForever(listerRepo, "", 10000, false);
    auto const error = thrownBy<DownloadError>([&] { list(); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::listingTooLarge);
    EXPECT_EQ(error.reason(), "more than 100000 entries");
    EXPECT_EQ(error.what(),
        std::string("Listing of repo root from Hugging Face is too large (more than 100000 entries); refusing to "
                    "follow it."));
    // At 10,000 entries a page, ten pages reach 100,000 without passing it. The eleventh goes
    // over, so eleven requests are made and no twelfth.
    EXPECT_EQ(hub.requests().size(), 11u);
}

// One row of the budget test: the shape of the made-up pages, the budget that must end the walk,
// and the number of pages fetched by then.
struct EndlessListing {
    char const* name;
    int entriesPerPage;
    bool folders;
    std::string passed; // the budget named in the error
    int pagesFetched;
};

// Pages made on the spot, each linking to the next, so that the budgets of hundreds of pages cost no transfer.
lumora::Task<lumora::net::HttpResponse> endlessPage(std::string url, EndlessListing row, int* fetched)
{
    // The url and the row are parameters by value, so they live in the coroutine's own frame. The
    // counter belongs to the test, which waits for the walk to end before reading it.
    ++*fetched;
    // An address without the marker is page 0. Otherwise the number starts after the six
    // characters of "?page=".
    auto const marker = url.find("?page=");
    int const page = marker == std::string::npos ? 0 : std::stoi(url.substr(marker + 6));
    auto const address = url.substr(0, marker);
    // "/tree/main" has ten characters, so what is left is empty for the root and "/e0-3" for a
    // folder, which makes the prefix "e0-3/".
    auto const folder = address.substr(address.find("/tree/main") + 10);
    auto const prefix = folder.empty() ? std::string() : folder.substr(1) + "/";
    lumora::net::HttpResponse response;
    response.status = 200;
    std::string body = "[";
    // Only the root lists entries. A folder answers with "[]" and no link, so it costs exactly one
    // page.
    for (int i = 0; i < row.entriesPerPage && prefix.empty(); ++i) {
        // Page and index together make each path unique: entry 7 of page 2 is "e2-7".
        body.append(i == 0 ? "" : ",")
            .append(R"({"type":")")
            .append(row.folders ? "directory" : "file")
            .append(R"(","path":"e)")
            .append(std::to_string(page))
            .append("-")
            .append(std::to_string(i))
            .append(R"(","size":1})");
    }
    response.body = body + "]";
    // Every root page links to the next one, so that only a budget can end the walk.
    if (prefix.empty()) {
        response.headers.set("Link", "<" + address + "?page=" + std::to_string(page + 1) + ">; rel=\"next\"");
    }
    co_return response;
}

class ListerBudget : public testing::TestWithParam<EndlessListing> { };

TEST_P(ListerBudget, EndlessListingStopsAtItsBudget)
{
    auto const& row = GetParam();
    int fetched = 0;
    HFTreeLister::PageFetcher fetch = [&](std::string url) { return endlessPage(std::move(url), row, &fetched); };
    auto const include = [](std::string const&, bool) { return true; };
    try {
        lumora::syncWait(HFTreeLister::listFiles(listerRepo, "", include, fetch));
        // Reached only when no budget stopped the walk. FAIL also returns from the test, so the
        // count below is not checked then.
        FAIL() << "the listing ended";
    } catch (DownloadError const& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::listingTooLarge);
        EXPECT_EQ(error.reason(), row.passed);
    }
    EXPECT_EQ(fetched, row.pagesFetched);
}

// Empty pages use up the page budget alone: 1,024 are fetched and the next is refused before its
// fetch. With folders, the root's first five pages name 500 and the sixth brings 12 more before
// the 513th passes the budget. That makes 6 root pages and 512 folder pages, 518 in all, well
// under the page budget.
INSTANTIATE_TEST_SUITE_P(Rows, ListerBudget,
    testing::Values(EndlessListing { "EmptyPages", 0, false, "more than 1024 pages", 1024 },
        // 100 folders a page, each folder listed on a page of its own.
        EndlessListing { "FolderPages", 100, true, "more than 512 folders", 6 + 512 }),
    [](auto const& info) { return std::string(info.param.name); });

// A size of 3.0 is read as 3, while a missing size or the text "7" gives -1. Entries without a
// type, of an unknown type, or whose path is missing or not text are passed over without failing
// the listing.
TEST_F(Lister, ReadsSizesAsIntegersOrMinusOne)
{
    hub.setListing(listerRepo, "",
        R"([{"type":"file","path":"a.bin","size":12},{"type":"file","path":"b.bin"},)"
        R"({"type":"file","path":"c.bin","size":3.0},{"type":"file","path":"d.bin","size":"7"},)"
        R"({},{"type":"link","path":"e"},{"path":"f"},{"type":"file","path":1}])");
    EXPECT_EQ(list(), (std::vector<RemoteFile> { { "a.bin", 12 }, { "b.bin", -1 }, { "c.bin", 3 }, { "d.bin", -1 } }));
}

// Both 429 and 503 count as rate limiting. The reply names a Retry-After of 5, yet the message
// ends at the status code. The folder is named only when one was asked for.
TEST_F(Lister, RateLimitNamesTheFolderAndNeverCarriesAHint)
{
    hub.queueReply(treePath("sub"), HubReply { 429, { { "Retry-After", "5" } }, "", "text/plain" });
    auto const inFolder = thrownBy<DownloadError>([&] { list("sub"); });
    EXPECT_EQ(inFolder.kind(), DownloadError::Kind::rateLimited);
    EXPECT_EQ(inFolder.statusCode(), 429);
    EXPECT_EQ(inFolder.message(), "Rate limited while listing files in sub (HTTP 429)");

    hub.queueReply(treePath(), HubReply { 503, {}, "", "text/plain" });
    EXPECT_EQ(thrownBy<DownloadError>([&] { list(); }).message(), "Rate limited while listing files (HTTP 503)");
}

TEST_F(Lister, MarkupInsteadOfJsonIsAnHtmlErrorWithAShortSnippet)
{
    // The two spaces and the line break in front are dropped, so the snippet starts at offset 3
    // and holds 100 characters: "<html>" and 94 of the x's.
    auto const page = "  \n<html>" + std::string(300, 'x') + "</html>";
    hub.queueReply(treePath(), HubReply { 200, {}, page, "text/html" });
    auto const error = thrownBy<DownloadError>([&] { list(); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::htmlErrorResponse);
    EXPECT_EQ(error.snippet(), page.substr(3, 100));
}

TEST_F(Lister, JsonObjectInsteadOfAnArrayIsAnInvalidResponse)
{
    // The body decides here: JSON that is not an array is an invalid response, whatever error the
    // 404 might suggest.
    hub.queueReply(treePath(), HubReply { 404, {}, R"({"error":"Repository not found"})", "application/json" });
    EXPECT_EQ(thrownBy<DownloadError>([&] { list(); }).kind(), DownloadError::Kind::invalidResponse);
}

// The error names the path without the host, and the empty request list shows that the check comes
// before the network. TearDown switches offline mode off again for the tests that follow.
TEST_F(Lister, OfflineFailsBeforeAnyRequest)
{
    ModelHub::setOfflineMode(true);
    auto const error = thrownBy<DownloadError>([&] { list(); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
    EXPECT_EQ(error.operation(), "listTree(" + treePath() + ")");
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(Lister, NextPageOnAnotherHostGetsNoAuthorization)
{
    environment.set("HF_TOKEN", "secret");
    addFiles({ "a.json" });
    auto const elsewhere = std::string("https://") + lumora::test::LoopbackHub::secondHost + treePath();
    // The queued reply answers only the first request: an empty page whose link leads to the same
    // path on a second host. The request after it gets the regular listing with a.json, and both
    // are recorded under one path.
    hub.queueReply(
        treePath(), HubReply { 200, { { "Link", "<" + elsewhere + ">; rel=\"next\"" } }, "[]", "application/json" });
    EXPECT_EQ(list(), (std::vector<RemoteFile> { { "a.json", 1 } }));
    auto const requests = hub.requestsFor(treePath());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
    EXPECT_EQ(requests[1].header("Host"), lumora::test::LoopbackHub::secondHost);
    // The token belongs to the host that was first asked, so it must not follow a link to another
    // one.
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
}

struct BadListingCase {
    char const* name;
    std::string folder;
    std::string entry; // one JSON object
};

// Lister already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class BadListing : public Lister, public ::testing::WithParamInterface<BadListingCase> { };

TEST_P(BadListing, FailsAsAnInvalidResponse)
{
    hub.setListing(listerRepo, GetParam().folder, "[" + GetParam().entry + "]");
    EXPECT_EQ(thrownBy<DownloadError>([&] { list(GetParam().folder); }).kind(), DownloadError::Kind::invalidResponse);
}

// Paths must be relative and free of empty, "." and ".." components, so that a file cannot land
// outside its destination. A folder must lie strictly below the one being listed: one that names
// itself or an ancestor would send the walk round in circles.
INSTANTIATE_TEST_SUITE_P(Entries, BadListing,
    ::testing::Values(BadListingCase { "AbsoluteFile", "", R"({"type":"file","path":"/etc/passwd","size":1})" },
        BadListingCase { "ParentComponent", "", R"({"type":"file","path":"a/../../b","size":1})" },
        BadListingCase { "DotComponent", "", R"({"type":"file","path":"./a","size":1})" },
        BadListingCase { "EmptyComponent", "", R"({"type":"file","path":"a//b","size":1})" },
        BadListingCase { "EmptyPath", "", R"({"type":"directory","path":""})" },
        BadListingCase { "FolderNamingItself", "sub", R"({"type":"directory","path":"sub"})" },
        BadListingCase { "FolderNamingAnAncestor", "sub/deeper", R"({"type":"directory","path":"sub"})" },
        BadListingCase { "FolderOutsideTheListedOne", "sub", R"({"type":"directory","path":"other/x"})" }),
    [](auto const& info) { return std::string(info.param.name); });

// The path "d1/d2/.../d32/f.bin" has 32 folders and is still listed. Adding a file under d33 makes
// 33 and fails the whole listing, including the file that was found before.
TEST_F(Lister, NestingStopsAtThirtyTwoFolders)
{
    std::string deep;
    for (int level = 1; level <= 32; ++level) {
        deep.append("d").append(std::to_string(level)).append("/");
    }
    addFiles({ deep + "f.bin" });
    EXPECT_EQ(list().size(), 1u);
    addFiles({ deep + "d33/g.bin" });
    EXPECT_EQ(thrownBy<DownloadError>([&] { list(); }).kind(), DownloadError::Kind::invalidResponse);
}

// A Link header, or none at all, and the next address expected from it. An empty next means that
// the listing ends there.
struct LinkCase {
    char const* name;
    std::optional<std::string> header;
    std::optional<std::string> next;
};

class NextPage : public ::testing::TestWithParam<LinkCase> { };

TEST_P(NextPage, ReadsTheEntryWhoseRelationHoldsNext)
{
    lumora::net::HttpResponse response;
    if (GetParam().header) {
        response.headers.add("Link", *GetParam().header);
    }
    EXPECT_EQ(DownloadUtils::nextPageURL(response), GetParam().next);
}

// Relation names match in any letter case and among several words, as in REL="First NEXT", while
// the address keeps its own case. Malformed entries give no next page and raise no error.
INSTANTIATE_TEST_SUITE_P(Headers, NextPage,
    ::testing::Values(LinkCase { "Absent", std::nullopt, std::nullopt },
        LinkCase {
            "Plain", R"(<https://hub.velquor.test/p?cursor=2>; rel="next")", "https://hub.velquor.test/p?cursor=2" },
        LinkCase { "SecondEntryQuotedUpperCaseAmongTokens",
            R"(<https://a.test/1>; rel="prev", <https://a.test/Page2?Cursor=B>; REL="First NEXT")",
            "https://a.test/Page2?Cursor=B" },
        LinkCase { "NoNextRelation", R"(<https://a.test/1>; rel="prev")", std::nullopt },
        LinkCase { "NotAnAddress", R"(<not a url>; rel=next)", std::nullopt },
        LinkCase { "NoClosingBracket", R"(<https://a.test/1; rel=next)", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
