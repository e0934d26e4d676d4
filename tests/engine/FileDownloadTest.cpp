/*
 * Runs the resumable file download against a loopback hub and checks both what is sent and what is
 * left on disk. A transfer writes to a partial file, with a sidecar beside it holding the
 * validator for a later If-Range request; an accepted file is moved to its destination and the
 * sidecar goes away. The fixture's download() takes the whole path through downloadFile(), while
 * attempt() runs a single try, so that its error and its leftovers can be seen before another try
 * changes them. Further groups cover planted links and locks, bodies without a known size,
 * cancellation, two downloads at once, and the in-memory fetch.
 */
#include "engine/foundation/download/FileDownload.hpp"
#include "HubFixture.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/foundation/download/DownloadUtils.hpp"
#include "engine/foundation/download/RetryPolicy.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/Errors.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include "platform/crypto/Sha256.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <future>
#include <mutex>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::test::HubFile;
using lumora::test::HubReply;
using lumora::test::LoopbackHub;

constexpr char const* repo = "velquor/parakeet-test";
constexpr char const* filePath = "Encoder.mlmodelc/weight.bin";

using test::thrownBy;

// The three paths are derived from each other through DownloadUtils: destination, then its partial
// file, then that file's sidecar. Tests therefore plant and inspect files exactly where the
// download looks for them.
class FileDownload : public test::HubTest {
protected:
    // Path as the hub records it, used to look up requests and to queue replies; for the default
    // file it is /velquor/parakeet-test/resolve/main/Encoder.mlmodelc/weight.bin.
    std::string resolvePath(std::string const& path = filePath) const
    {
        return std::string("/") + repo + "/resolve/main/" + path;
    }

    fs::path destination() const { return folder / "repo" / filePath; }
    fs::path partial() const { return DownloadUtils::partialFile(destination()); }
    fs::path sidecar() const { return DownloadUtils::validatorSidecar(partial()); }

    FileDownloadOutcome download(std::int64_t size, DownloadUtils::ByteProgress progress = {})
    {
        // The last argument is the folder the destination must stay inside; the tests with linked
        // folders and with ".." rely on it.
        return lumora::syncWait(DownloadUtils::downloadFile(
            filePath, size, repo, destination(), true, std::nullopt, std::move(progress), folder / "repo"));
    }

    // One attempt, as the retry loop runs it.
    fs::path attempt(std::int64_t size, int number, DownloadUtils::ByteProgress progress = {},
        std::optional<std::string> sha256 = std::nullopt)
    {
        attemptInput = DownloadUtils::DownloadAttempt {
            filePath,
            size,
            DownloadUtils::hubRequest(hub.fileURL(repo, filePath)),
            partial(),
            ModelHub::session(),
            std::move(progress),
            std::move(sha256),
        };
        fs::create_directories(partial().parent_path());
        return lumora::syncWait(DownloadUtils::downloadAttempt(attemptInput, number));
    }

    // Recreates what an interrupted run leaves behind. Without a validator no sidecar is written,
    // but one that already exists is not removed either.
    void leavePartial(std::string const& bytes, std::optional<std::string> const& validator)
    {
        test::writeFile(partial(), bytes);
        if (validator) {
            test::writeFile(sidecar(), *validator);
        }
    }

    std::optional<std::string> rangeOf(lumora::test::RecordedRequest const& request) const
    {
        return request.header("Range");
    }

    // Records progress calls from the transfer thread.
    struct ProgressLog {
        std::mutex mutex; // guards: calls
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;
        DownloadUtils::ByteProgress handler()
        {
            // The handler keeps a pointer to this log, so the log must outlive the transfer. Tests
            // read calls without the lock, after the download has returned.
            return [this](std::int64_t written, std::int64_t total) {
                std::lock_guard lock(mutex);
                calls.emplace_back(written, total);
            };
        }
    };

    // Replaced by attempt() and by the tests for unlisted sizes before use; a size of -1 means
    // that the listing gave none.
    DownloadUtils::DownloadAttempt attemptInput { {}, -1, {}, {}, ModelHub::session(), {}, {} };
};

// A file in place is kept at the listed size or when no size is listed; at another size it is fetched again.
TEST_F(FileDownload, ExistingDestinationIsKeptOnlyAtTheListedSize)
{
    auto const served = LoopbackHub::binaryContent(1000);
    hub.addFile(repo, filePath, served);
    struct Row {
        char const* name;
        std::string inPlace;
        std::int64_t listedSize;
        FileDownloadOutcome outcome;
        std::string after;
    };
    std::vector<Row> const rows = {
        { "at_the_listed_size", std::string(1000, 'k'), 1000, FileDownloadOutcome::alreadyPresent,
            std::string(1000, 'k') },
        { "no_size_listed", "old", -1, FileDownloadOutcome::alreadyPresent, "old" },
        { "shorter_than_listed", "old", 1000, FileDownloadOutcome::downloaded, served },
    };
    for (auto const& row : rows) {
        // The rows share one hub whose request log keeps growing, so each row compares against the
        // count at its own start.
        auto const requestsBefore = hub.requests().size();
        test::writeFile(destination(), row.inPlace);
        EXPECT_EQ(download(row.listedSize), row.outcome) << row.name;
        // Compared inside EXPECT_TRUE, so a mismatch prints the row's name and not a thousand
        // bytes of content.
        EXPECT_TRUE(test::readFile(destination()) == row.after) << row.name << ": not the expected content";
        // Compares two truths: no request was made exactly when the file in place was kept.
        EXPECT_EQ(hub.requests().size() == requestsBefore, row.outcome == FileDownloadOutcome::alreadyPresent)
            << row.name;
        EXPECT_FALSE(fs::exists(partial())) << row.name;
    }
}

TEST_F(FileDownload, ListedSizeZeroCreatesAnEmptyFileWithoutAnyRequest)
{
    // Nothing is registered on the hub, and nothing needs to be: a listed size of zero already
    // says what the content is.
    EXPECT_EQ(download(0), FileDownloadOutcome::createdEmpty);
    EXPECT_TRUE(fs::exists(destination()));
    EXPECT_EQ(fs::file_size(destination()), 0u);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(FileDownload, FreshDownloadMovesTheValidatedFileIntoPlaceAndLeavesNoTemporaries)
{
    environment.set("HF_TOKEN", "secret");
    auto const content = LoopbackHub::binaryContent(5000);
    hub.addFile(repo, filePath, content);
    EXPECT_EQ(download(5000), FileDownloadOutcome::downloaded);
    EXPECT_EQ(test::readFile(destination()), content);
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(sidecar()));
    auto const requests = hub.requestsFor(resolvePath());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
    // With no partial file there is nothing to continue, so the request must ask for the whole
    // file.
    EXPECT_EQ(rangeOf(requests[0]), std::nullopt);
}

TEST_F(FileDownload, ResumesAHundredOfAThousandBytesWithRangeAndIfRange)
{
    auto const content = LoopbackHub::binaryContent(1000);
    hub.addFile(repo, filePath, content);
    // The validator is stored with a newline at its end, while the If-Range header expected below
    // has none: the stored text has to be trimmed, as a line break must not get into a header.
    leavePartial(content.substr(0, 100), "\"v1\"\n");
    ProgressLog progress;
    EXPECT_EQ(download(1000, progress.handler()), FileDownloadOutcome::downloaded);

    auto const requests = hub.requestsFor(resolvePath());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Range"), "bytes=100-");
    EXPECT_EQ(requests[0].header("If-Range"), "\"v1\"");
    EXPECT_EQ(test::readFile(destination()), content);
    EXPECT_FALSE(fs::exists(sidecar()));
    ASSERT_FALSE(progress.calls.empty());
    // Progress counts the kept bytes as well. The first report is already above 100, and the total
    // is the 1000 bytes of the whole file, not the 900 still to come.
    EXPECT_GT(progress.calls.front().first, 100);
    EXPECT_EQ(progress.calls.back(), (std::pair<std::int64_t, std::int64_t>(1000, 1000)));
    for (auto const& [written, total] : progress.calls) {
        EXPECT_EQ(total, 1000);
    }
    // Both ends of the search come from separate logLines() calls, so this needs logLines() to
    // return a reference to one container.
    EXPECT_NE(std::find(logLines().begin(), logLines().end(),
                  std::string("Resuming ") + filePath + " from byte 100 (attempt 1)"),
        logLines().end());
}

TEST_F(FileDownload, ResumeAnsweredWithTheWholeFileRestartsFromZeroAndRewritesTheValidator)
{
    HubFile file;
    file.content = LoopbackHub::binaryContent(100000);
    file.etag = "\"v2\"";
    hub.addFile(repo, filePath, file);
    // The kept bytes are all 'x' and belong to "v1", while the hub now serves "v2". Any of them
    // left in the result would break the content comparison.
    leavePartial(std::string(100, 'x'), "\"v1\"");
    ProgressLog progress;
    auto record = progress.handler();
    std::optional<std::string> sidecarDuringTransfer;
    auto handler = [&](std::int64_t written, std::int64_t total) {
        // The sidecar is gone once the download has finished, so its new content can be read only
        // while the transfer runs. It must already name "v2" at the first report; otherwise a cut
        // at this point would leave new bytes beside the old validator.
        if (!sidecarDuringTransfer) {
            sidecarDuringTransfer = test::readFile(sidecar());
        }
        record(written, total);
    };
    EXPECT_EQ(download(100000, handler), FileDownloadOutcome::downloaded);
    EXPECT_EQ(test::readFile(destination()), file.content);
    EXPECT_EQ(sidecarDuringTransfer, "\"v2\"");
    ASSERT_FALSE(progress.calls.empty());
    // The first report must come before the body is complete, which shows that the sidecar was
    // read in mid-transfer.
    EXPECT_LT(progress.calls.front().first, 100000);
    EXPECT_EQ(progress.calls.back(), (std::pair<std::int64_t, std::int64_t>(100000, 100000)));
}

TEST_F(FileDownload, BodyOfUnknownLengthReportsProgressWithTotalMinusOne)
{
    HubFile file;
    file.content = LoopbackHub::binaryContent(100000);
    file.chunked = true;
    hub.addFile(repo, filePath, file);
    ProgressLog progress;
    EXPECT_EQ(download(100000, progress.handler()), FileDownloadOutcome::downloaded);
    EXPECT_EQ(test::readFile(destination()), file.content);
    ASSERT_FALSE(progress.calls.empty());
    for (auto const& [written, total] : progress.calls) {
        // The total comes from the answer's own length. A chunked answer has none, and the listed
        // size of 100000 is not reported in its place.
        EXPECT_EQ(total, -1);
    }
    EXPECT_EQ(progress.calls.back().first, 100000);
}

TEST_F(FileDownload, RangeRejectedWith416DeletesThePartialAndTheNextAttemptStartsOver)
{
    HubFile file;
    file.content = LoopbackHub::binaryContent(1000);
    file.rejectsRange = true;
    hub.addFile(repo, filePath, file);
    leavePartial(file.content.substr(0, 100), "\"v1\"");

    // A single attempt, because the full download would retry after this error and hide that both
    // files had been removed.
    auto const error = thrownBy<DownloadError>([&] { attempt(1000, 1); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::invalidArtifact);
    EXPECT_EQ(error.reason(), "server rejected resume range (416)");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(sidecar()));

    // The second attempt finds no partial file and so sends no Range. Had the rejected bytes been
    // kept, it would ask for the same range and be refused again.
    EXPECT_EQ(attempt(1000, 2), partial());
    EXPECT_EQ(test::readFile(partial()), file.content);
    auto const requests = hub.requestsFor(resolvePath());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(rangeOf(requests[1]), std::nullopt);
}

TEST_F(FileDownload, PartialWithoutSidecarIsDeletedAndDownloadedFromZero)
{
    auto const content = LoopbackHub::binaryContent(1000);
    hub.addFile(repo, filePath, content);
    // Without a validator nothing ties the 100 bytes to the file now on the hub, so they cannot be
    // continued.
    leavePartial(std::string(100, 'x'), std::nullopt);
    EXPECT_EQ(download(1000), FileDownloadOutcome::downloaded);
    EXPECT_EQ(test::readFile(destination()), content);
    auto const requests = hub.requestsFor(resolvePath());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(rangeOf(requests[0]), std::nullopt);
}

TEST_F(FileDownload, CompleteValidPartialFinishesWithoutAnyRequest)
{
    auto const content = LoopbackHub::binaryContent(1000);
    // The partial file already has the listed 1000 bytes. Nothing is registered on the hub, so
    // success has to come from the disk alone.
    leavePartial(content, "\"v1\"");
    EXPECT_EQ(download(1000), FileDownloadOutcome::downloaded);
    EXPECT_EQ(test::readFile(destination()), content);
    EXPECT_FALSE(fs::exists(sidecar()));
    EXPECT_TRUE(hub.requests().empty());
}

struct RejectedBodyCase {
    char const* name;
    std::string body;
    std::string contentType;
    std::int64_t listedSize;
    std::string reason;
};

// Adds the table row to the fixture, which keeps attempt() and the path helpers available to the
// parameterised test.
class RejectedBody : public FileDownload, public ::testing::WithParamInterface<RejectedBodyCase> { };

TEST_P(RejectedBody, FailsTheAttemptAsAnInvalidArtifactAndDeletesThePartial)
{
    auto const& row = GetParam();
    HubFile file;
    file.content = row.body;
    file.contentType = row.contentType;
    hub.addFile(repo, filePath, file);
    auto const error = thrownBy<DownloadError>([&] { attempt(row.listedSize, 1); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::invalidArtifact);
    EXPECT_EQ(error.reason(), row.reason);
    // These errors may be retried, which works because the partial file is removed first: the next
    // attempt then starts from zero instead of adding to a bad body.
    EXPECT_TRUE(RetryPolicy::isRetryable(std::make_exception_ptr(error)));
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(sidecar()));
}

// Each row is built so that just one check can refuse it. The first body is exactly its listed 13
// bytes, so the content type decides, and the reason quotes it in lower case. The markup rows list
// no size, so no length check can apply. The last two miss the listed size by one byte, once below
// and once above.
INSTANTIATE_TEST_SUITE_P(Bodies, RejectedBody,
    ::testing::Values(RejectedBodyCase { "HtmlContentTypeWithCharset", "<html></html>", "Text/HTML; charset=UTF-8", 13,
                          "server returned Content-Type: text/html; charset=utf-8" },
        RejectedBodyCase { "UpperCaseDoctypeAfterBlanks", " \n\t<!DOCTYPE HTML><html></html>",
            "application/octet-stream", -1, "response body begins with HTML markup" },
        RejectedBodyCase { "XmlErrorDocument", "<?xml version=\"1.0\"?><Error/>", "application/octet-stream", -1,
            "response body begins with HTML markup" },
        RejectedBodyCase { "ShortOfTheListedSize", LoopbackHub::binaryContent(2999), "application/octet-stream", 3000,
            "size mismatch (expected 3000 bytes, got 2999)" },
        RejectedBodyCase { "PastTheListedSize", LoopbackHub::binaryContent(3000), "application/octet-stream", 2999,
            "body runs past the listed size of 2999 bytes" }),
    [](auto const& info) { return std::string(info.param.name); });

struct ValidatorCase {
    char const* name;
    HubFile::Validator validator;
    std::optional<std::string> sidecar;
};

class ResumeValidator : public FileDownload, public ::testing::WithParamInterface<ValidatorCase> { };

// A cut transfer keeps its partial file; the sidecar holds what a later run can resume with.
TEST_P(ResumeValidator, CutTransferKeepsThePartialWithTheValidatorItCanResumeWith)
{
    HubFile file;
    file.content = LoopbackHub::binaryContent(100000);
    file.validator = GetParam().validator;
    // The connection ends after 40000 of 100000 bytes. Unlike a rejected body, these bytes are
    // good as far as they go, so they stay on disk for a later resume.
    file.cutAfter = 40000;
    hub.addFile(repo, filePath, file);
    EXPECT_THROW(attempt(100000, 1), lumora::net::HttpError);
    EXPECT_EQ(fs::file_size(partial()), 40000u);
    if (GetParam().sidecar) {
        EXPECT_EQ(test::readFile(sidecar()), *GetParam().sidecar);
    } else {
        EXPECT_FALSE(fs::exists(sidecar()));
    }
}

// If-Range needs a strong validator, so a weak ETag is passed over for the Last-Modified date.
// With neither there must be no sidecar, and the next run then starts from zero.
INSTANTIATE_TEST_SUITE_P(Validators, ResumeValidator,
    ::testing::Values(ValidatorCase { "StrongETag", HubFile::Validator::strongETag, "\"v1\"" },
        ValidatorCase {
            "WeakETagFallsBackToLastModified", HubFile::Validator::weakETag, "Wed, 21 Oct 2026 07:28:00 GMT" },
        ValidatorCase { "LastModifiedOnly", HubFile::Validator::lastModified, "Wed, 21 Oct 2026 07:28:00 GMT" },
        ValidatorCase { "NoneDeletesTheSidecar", HubFile::Validator::none, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

struct StatusCase {
    char const* name;
    HubReply reply;
    DownloadError::Kind kind;
    int statusCode;
    std::optional<double> retryAfter;
};

class AttemptStatus : public FileDownload, public ::testing::WithParamInterface<StatusCase> { };

TEST_P(AttemptStatus, BecomesTheErrorTheRetryLoopJudges)
{
    auto const& row = GetParam();
    hub.addFile(repo, filePath, LoopbackHub::binaryContent(1000));
    // A resumable state is planted first, so the test can also show that an error status leaves it
    // untouched.
    leavePartial(std::string(100, 'x'), "\"v1\"");
    // The queued reply is served ahead of the registered file, so the attempt sees the error
    // status.
    hub.queueReply(resolvePath(), row.reply);
    std::exception_ptr error;
    try {
        attempt(1000, 1);
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    std::optional<double> retryAfter;
    try {
        std::rethrow_exception(error);
    } catch (RetryPolicy::RetryAfterHint const& hint) {
        retryAfter = hint.retryAfter();
        error = hint.underlying();
    } catch (...) {
    }
    EXPECT_EQ(retryAfter, row.retryAfter);
    auto const download = thrownBy<DownloadError>([&] { std::rethrow_exception(error); });
    EXPECT_EQ(download.kind(), row.kind);
    if (row.kind == DownloadError::Kind::rateLimited) {
        EXPECT_EQ(download.statusCode(), row.statusCode);
        EXPECT_EQ(download.message(),
            std::string("Rate limited while downloading ") + filePath + " (HTTP " + std::to_string(row.statusCode)
                + ")");
    } else {
        EXPECT_EQ(std::string(download.what()),
            std::string("Failed to download ") + filePath + ": The operation couldn\u2019t be completed. (HTTP error "
                + std::to_string(row.statusCode) + ".)");
    }
    // Only a 416 costs the bytes already received.
    EXPECT_EQ(fs::file_size(partial()), 100u);
    EXPECT_TRUE(fs::exists(sidecar()));
}

// 429 and 503 both count as rate limiting, with or without a Retry-After header; 404 and 500
// become an ordinary failed download.
INSTANTIATE_TEST_SUITE_P(Statuses, AttemptStatus,
    ::testing::Values(
        StatusCase { "TooManyRequestsWithRetryAfter", HubReply { 429, { { "Retry-After", "7" } }, "", "text/plain" },
            DownloadError::Kind::rateLimited, 429, 7.0 },
        StatusCase { "UnavailableWithoutRetryAfter", HubReply { 503, {}, "", "text/plain" },
            DownloadError::Kind::rateLimited, 503, std::nullopt },
        StatusCase { "NotFound", HubReply { 404, {}, "{}", "application/json" }, DownloadError::Kind::downloadFailed,
            404, std::nullopt },
        StatusCase { "ServerError", HubReply { 500, {}, "", "text/plain" }, DownloadError::Kind::downloadFailed, 500,
            std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FileDownload, OfflineFailsBeforeAnyRequestAndIsNotRetried)
{
    hub.addFile(repo, filePath, LoopbackHub::binaryContent(1000));
    ModelHub::setOfflineMode(true);
    // The file is available on the hub, so the failure can come only from the offline switch, and
    // the empty request log shows that it is checked before the network is used.
    auto const error = thrownBy<DownloadError>([&] { download(1000); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
    EXPECT_EQ(error.operation(), std::string("download(") + filePath + ")");
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(FileDownload, RedirectToAnotherHostDropsTheAuthorization)
{
    environment.set("HF_TOKEN", "secret");
    HubFile file;
    file.content = LoopbackHub::binaryContent(1000);
    file.redirectsToSecondHost = true;
    hub.addFile(repo, filePath, file);
    EXPECT_EQ(download(1000), FileDownloadOutcome::downloaded);
    EXPECT_EQ(test::readFile(destination()), file.content);
    auto const requests = hub.requestsFor(resolvePath());
    // The same path is asked for twice, first at the hub and then at the second host. The token
    // belongs to the first host and must not travel along with the redirect.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Host"), LoopbackHub::host);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
    EXPECT_EQ(requests[1].header("Host"), LoopbackHub::secondHost);
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
}

TEST_F(FileDownload, RedirectFromHttpsToHttpIsRefused)
{
    environment.set("HF_TOKEN", "secret");
    lumora::test::LoopbackServer plain({ "plain.velquor.test" });
    plain.get("/.*", [](auto const&, auto& response) { response.set_content("bytes", "application/octet-stream"); });
    plain.start();
    auto configuration = hub.clientConfiguration();
    // Gives the client the connect entries of the plain server too, so that its host name could
    // really be reached. Without them the empty request log below would prove nothing about the
    // refusal.
    for (auto const& entry : plain.clientConfiguration().connectTo) {
        configuration.connectTo.push_back(entry);
    }
    ModelHub::setSessionConfiguration(configuration);
    HubFile file;
    file.content = LoopbackHub::binaryContent(1000);
    file.redirectsTo = "http://plain.velquor.test/weight.bin";
    hub.addFile(repo, filePath, file);

    auto const error = thrownBy<lumora::net::HttpError>([&] { download(1000); });
    EXPECT_EQ(error.kind(), lumora::net::HttpError::Kind::insecureRedirect);
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(FileDownload, DestinationOutsideItsFolderIsRefusedBeforeAnyRequest)
{
    hub.addFile(repo, filePath, LoopbackHub::binaryContent(1000));
    auto const outside = folder / "outside";
    fs::create_directories(outside);
    fs::create_directories(folder / "repo");
    // The destination's parent is now a link that leads out of the repository folder, while the
    // path itself still looks as if it stayed inside.
    fs::create_directory_symlink(outside, folder / "repo" / "Encoder.mlmodelc");

    EXPECT_THROW(download(1000), fs::filesystem_error);
    // The second way out is a ".." in the path, with no link involved; it would put the file at
    // folder / "x.bin".
    auto escaping = [&] {
        lumora::syncWait(DownloadUtils::downloadFile(
            "x.bin", 1000, repo, folder / "repo" / ".." / "x.bin", true, std::nullopt, {}, folder / "repo"));
    };
    EXPECT_THROW(escaping(), fs::filesystem_error);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(folder / "x.bin"));
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(FileDownload, LinkPlantedAsThePartialFileIsNeverWrittenThrough)
{
    auto const content = LoopbackHub::binaryContent(1000);
    hub.addFile(repo, filePath, content);
    auto const victim = folder / "victim";
    test::writeFile(victim, "keep");
    fs::create_directories(partial().parent_path());

    // With a validator too the link is removed, never resumed through, and the download starts over.
    fs::create_symlink(victim, partial());
    // With a sidecar beside it, the link looks like a partial file of four bytes that could be
    // resumed. The absent Range header below shows that it was not taken for one.
    test::writeFile(sidecar(), "\"v1\"");
    EXPECT_EQ(attempt(1000, 1), partial());
    EXPECT_FALSE(fs::is_symlink(partial()));
    // The link's target must keep its content: opening the partial file through the link would
    // have truncated or extended it.
    EXPECT_EQ(test::readFile(victim), "keep");
    EXPECT_EQ(rangeOf(hub.requestsFor(resolvePath()).at(0)), std::nullopt);
    fs::remove(partial());

    // Without one the link is removed like any partial file, and the download starts over.
    fs::remove(sidecar());
    EXPECT_EQ(attempt(1000, 2), partial());
    EXPECT_FALSE(fs::is_symlink(partial()));
    EXPECT_EQ(test::readFile(partial()), content);
    EXPECT_EQ(test::readFile(victim), "keep");
}

// The first run is stopped half way, as when the application quits; the second resumes where it stopped.
TEST_F(FileDownload, DownloadCutByCancellationResumesOnTheNextRun)
{
    HubFile file;
    file.content = LoopbackHub::binaryContent(100000);
    file.stallAfter = 40000;
    hub.addFile(repo, filePath, file);

    std::promise<void> received;
    std::once_flag once;
    auto progress = [&](std::int64_t written, std::int64_t) {
        if (written >= 40000) {
            // Progress may be reported again at or past 40000 bytes, and setting a promise twice
            // throws.
            std::call_once(once, [&] { received.set_value(); });
        }
    };
    std::promise<std::exception_ptr> ended;
    // The coroutine takes what it needs as parameters, which are copied into its frame. The
    // closure is a temporary that is gone after this statement, so captures would dangle once the
    // task runs on.
    auto handle = lumora::spawn(
        pool, [](DownloadUtils::ByteProgress progress, fs::path destination, fs::path within) -> lumora::Task<void> {
            auto run = DownloadUtils::downloadFile(
                filePath, 100000, repo, destination, true, std::nullopt, progress, within);
            co_await std::move(run);
        }(progress, destination(), folder / "repo"));
    handle.onCompletion([&](std::exception_ptr error) { ended.set_value(error); });
    // Cancelling before this point could stop the run with fewer bytes on disk, and the sizes
    // checked below would then vary.
    received.get_future().wait();
    handle.cancel();
    auto const error = ended.get_future().get();
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), lumora::CancelledError);
    // The server is still holding the answer and may go on only after the run has ended; released
    // earlier, it could have delivered the whole file.
    hub.server().releaseStalls();
    EXPECT_EQ(fs::file_size(partial()), 40000u);
    EXPECT_EQ(test::readFile(sidecar()), "\"v1\"");

    // The same content and validator without the stall, so the hub can honour the range request
    // for the remaining 60000 bytes.
    HubFile whole = file;
    whole.stallAfter.reset();
    hub.addFile(repo, filePath, whole);
    EXPECT_EQ(download(100000), FileDownloadOutcome::downloaded);
    EXPECT_EQ(test::readFile(destination()), file.content);
    auto const requests = hub.requestsFor(resolvePath());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(rangeOf(requests[1]), "bytes=40000-");
}

struct ForeignResume {
    char const* name;
    std::vector<std::pair<std::string, std::string>> headers; // of the 206 answering the resume from 100
    bool newerVersion; // its bytes come from another version of the file
};

class FileDownloadForeignResume : public FileDownload, public testing::WithParamInterface<ForeignResume> { };

// A 206 that does not continue the kept bytes is never spliced onto them: the attempt starts again from 0.
TEST_P(FileDownloadForeignResume, StartsAgainFromZero)
{
    auto const& row = GetParam();
    auto const old = LoopbackHub::binaryContent(1000, 1);
    auto const current = LoopbackHub::binaryContent(1000, row.newerVersion ? 2 : 1);
    HubFile file;
    file.content = current;
    file.etag = row.newerVersion ? "\"v2\"" : "\"v1\"";
    hub.addFile(repo, filePath, file);
    leavePartial(old.substr(0, 100), "\"v1\"");
    // Cuts the body to fit the range that the reply claims, so the headers and the bytes agree
    // with each other. This reads the first header of the row, which therefore has to be
    // Content-Range.
    auto const start = row.headers.front().second == "bytes 0-999/1000" ? 0 : 100;
    // Answers the resume request only; the second request of the same attempt gets the registered
    // file.
    hub.queueReply(resolvePath(), HubReply { 206, row.headers, current.substr(start), "application/octet-stream" });

    EXPECT_EQ(attempt(1000, 1), partial());
    // In the row with a newer version, a splice would show here: its first 100 bytes would come
    // from the old content.
    EXPECT_EQ(test::readFile(partial()), current);
    auto const requests = hub.requestsFor(resolvePath());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(rangeOf(requests[0]), "bytes=100-");
    EXPECT_EQ(rangeOf(requests[1]), std::nullopt);
}

// Each row breaks one condition for continuing at byte 100 of "v1": another ETag, a range that
// starts at 0, no validator at all, or a Last-Modified date that does not match the stored ETag.
// In the third row the bytes would even be right, but nothing in the answer proves it.
INSTANTIATE_TEST_SUITE_P(Rows, FileDownloadForeignResume,
    testing::Values(
        ForeignResume { "NewerVersion", { { "Content-Range", "bytes 100-999/1000" }, { "ETag", "\"v2\"" } }, true },
        ForeignResume { "RangeFromZero", { { "Content-Range", "bytes 0-999/1000" }, { "ETag", "\"v1\"" } }, false },
        ForeignResume { "NoValidator", { { "Content-Range", "bytes 100-999/1000" } }, false },
        ForeignResume { "OtherLastModified",
            { { "Content-Range", "bytes 100-999/1000" }, { "Last-Modified", "Thu, 22 Oct 2026 07:28:00 GMT" } },
            false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FileDownload, BodyThatNeverEndsStopsAtTheListedSize)
{
    HubFile file;
    file.content = LoopbackHub::binaryContent(64 * 1024);
    // The body goes on without end, so the size check has to act while bytes arrive; a check made
    // after the transfer would never be reached.
    file.endless = true;
    hub.addFile(repo, filePath, file);
    auto const error = thrownBy<DownloadError>([&] { attempt(1000, 1); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::invalidArtifact);
    EXPECT_EQ(error.reason(), "body runs past the listed size of 1000 bytes");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(sidecar()));
}

// A file the listing gives no size for: the answer's own total, else a ceiling for the file's kind, bounds its body.
struct UnboundedBodyCase {
    char const* name;
    std::string path;
    bool resumed; // answered with a 206 to a resume from byte 100 of a 1,000-byte file
    std::string reason;
};

class FileDownloadUnlistedSize : public FileDownload, public testing::WithParamInterface<UnboundedBodyCase> {
protected:
    void TearDown() override
    {
        // The limits are kept by DownloadUtils and not by the test, so they would carry over into
        // later tests, such as the one that reads the default ceilings.
        DownloadUtils::setUnlistedSizeLimits({});
        FileDownload::TearDown();
    }
};

TEST_P(FileDownloadUnlistedSize, FailsAsAnInvalidArtifactOnceTheBodyPassesItsBoundAndRemovesThePartial)
{
    auto const& row = GetParam();
    // Small limits keep the endless bodies short: 256 KiB for weights and 64 KiB for JSON and
    // text, the 262144 and 65536 bytes named in the expected reasons.
    DownloadUtils::setUnlistedSizeLimits({ 256 * 1024, 64 * 1024 });
    auto const content = LoopbackHub::binaryContent(1000);
    HubFile file;
    file.content = LoopbackHub::binaryContent(16 * 1024);
    file.endless = true;
    // The listing gives no size, which leaves the limits above or the answer's Content-Range as
    // the bound.
    file.listedSize = -1;
    hub.addFile(repo, row.path, file);
    auto const at = folder / "repo" / row.path;
    auto const partialAt = DownloadUtils::partialFile(at);
    fs::create_directories(at.parent_path());
    if (row.resumed) {
        test::writeFile(partialAt, content.substr(0, 100));
        test::writeFile(DownloadUtils::validatorSidecar(partialAt), "\"v1\"");
        // The body goes 900 bytes past the total its own Content-Range gives.
        hub.queueReply(resolvePath(row.path),
            HubReply { 206, { { "Content-Range", "bytes 100-999/1000" }, { "ETag", "\"v1\"" } },
                content.substr(100) + content.substr(100), "application/octet-stream" });
    }
    // Built here because attempt() is tied to filePath, while these rows use other paths and so
    // other limits.
    attemptInput = DownloadUtils::DownloadAttempt { row.path, -1,
        DownloadUtils::hubRequest(hub.fileURL(repo, row.path)), partialAt, ModelHub::session(), {}, {} };
    auto const error
        = thrownBy<DownloadError>([&] { lumora::syncWait(DownloadUtils::downloadAttempt(attemptInput, 1)); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::invalidArtifact);
    EXPECT_EQ(error.reason(), row.reason);
    EXPECT_FALSE(fs::exists(partialAt));
    EXPECT_FALSE(fs::exists(DownloadUtils::validatorSidecar(partialAt)));
}

// The third row has its extension in capitals and still gets the text limit, so the kind is found
// without regard to case. In the last row the total from Content-Range applies well before the 256
// KiB limit for weights.
INSTANTIATE_TEST_SUITE_P(Rows, FileDownloadUnlistedSize,
    testing::Values(UnboundedBodyCase { "EndlessModelWeights", filePath, false,
                        "body of a file listed without a size runs past 262144 bytes" },
        UnboundedBodyCase {
            "EndlessJson", "config.json", false, "body of a file listed without a size runs past 65536 bytes" },
        UnboundedBodyCase { "EndlessText", "Encoder.mlmodelc/NOTES.TXT", false,
            "body of a file listed without a size runs past 65536 bytes" },
        UnboundedBodyCase { "ResumeOverrunningItsContentRange", filePath, true,
            "body runs past its Content-Range total of 1000 bytes" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FileDownload, DefaultCeilingsOfUnlistedFilesAreEightGibibytesForWeightsAndSixteenMebibytesForJsonAndText)
{
    // The shift is done in 64 bits because 8 << 30 is 8589934592, too large for a 32-bit int.
    EXPECT_EQ(DownloadUtils::unlistedSizeCeiling("Encoder.mlmodelc/weights/weight.bin"), std::int64_t { 8 } << 30);
    EXPECT_EQ(DownloadUtils::unlistedSizeCeiling("parakeet_vocab.json"), std::int64_t { 16 } << 20);
    EXPECT_EQ(DownloadUtils::unlistedSizeCeiling("sub/readme.txt"), std::int64_t { 16 } << 20);
}

struct PlantedLockCase {
    char const* name;
    std::function<void(fs::path const& lock, fs::path const& victim)> plant;
};

class FileDownloadPlantedLock : public FileDownload, public testing::WithParamInterface<PlantedLockCase> { };

// As at the partial file: what stands where the lock goes is replaced, never opened through, and the download runs.
TEST_P(FileDownloadPlantedLock, IsReplacedAndTheDownloadRuns)
{
    auto const content = LoopbackHub::binaryContent(1000);
    hub.addFile(repo, filePath, content);
    auto const victim = folder / "victim";
    test::writeFile(victim, "keep");
    fs::create_directories(partial().parent_path());
    auto const lock = DownloadUtils::lockFile(partial());
    // The object is planted after the folder has been made and before the download starts, so the
    // download meets it when it takes its lock.
    GetParam().plant(lock, victim);

    EXPECT_EQ(download(1000), FileDownloadOutcome::downloaded);
    EXPECT_EQ(test::readFile(destination()), content);
    EXPECT_EQ(test::readFile(victim), "keep");
    // symlink_status looks at the link itself. A plain exists() follows links and would report a
    // dangling one that was left behind as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock))) << "released and removed";
}

// A link to a file could get that file opened or changed; a dangling one could get a new file
// created at its target. The folder is not empty, so a plain remove would fail on it.
INSTANTIATE_TEST_SUITE_P(Rows, FileDownloadPlantedLock,
    testing::Values(PlantedLockCase { "LinkToAFile",
                        [](fs::path const& lock, fs::path const& victim) { fs::create_symlink(victim, lock); } },
        PlantedLockCase { "DanglingLink",
            [](fs::path const& lock, fs::path const& victim) { fs::create_symlink(victim.string() + ".none", lock); } },
        PlantedLockCase {
            "Folder", [](fs::path const& lock, fs::path const&) { fs::create_directories(lock / "inside"); } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FileDownload, ListedContentHashIsCheckedBeforeTheFileIsAccepted)
{
    auto const content = LoopbackHub::binaryContent(1000);
    hub.addFile(repo, filePath, content);
    auto const digest = lumora::crypto::Sha256::hexDigest(content);
    auto const other = lumora::crypto::Sha256::hexDigest("other");

    // The size matches the listing, so only the hash can tell that the content is not the expected
    // one. The bytes must go, since a complete partial file would otherwise be accepted by a later
    // run without any request.
    auto const error = thrownBy<DownloadError>([&] { attempt(1000, 1, {}, other); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::invalidArtifact);
    EXPECT_EQ(error.reason(), "content hash mismatch (expected sha256 " + other + ", got " + digest + ")");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(sidecar()));

    // Called directly because the fixture's download() passes no hash; with the right digest the
    // same content is accepted.
    auto run = DownloadUtils::downloadFile(
        filePath, 1000, repo, destination(), true, std::nullopt, {}, folder / "repo", digest);
    EXPECT_EQ(lumora::syncWait(std::move(run)), FileDownloadOutcome::downloaded);
    EXPECT_EQ(test::readFile(destination()), content);
}

TEST_F(FileDownload, LinksPlantedBesideThePartialFileAreNeitherReadNorWrittenThrough)
{
    auto const content = LoopbackHub::binaryContent(1000);
    hub.addFile(repo, filePath, content);
    auto const secret = folder / "secret";
    // The content is quoted like a strong ETag, so reading it through the sidecar link would give
    // a usable validator, and it would turn up in the If-Range header checked below.
    test::writeFile(secret, "\"stolen\"");
    leavePartial(content.substr(0, 100), std::nullopt);
    fs::create_symlink(secret, sidecar());
    // A second link stands at the sidecar's name with ".tmp" added, so writing through either name
    // would change the target file.
    auto const temporary = fs::path(sidecar().string() + ".tmp");
    fs::create_symlink(secret, temporary);

    EXPECT_EQ(attempt(1000, 1), partial());
    auto const requests = hub.requestsFor(resolvePath());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("If-Range"), std::nullopt);
    EXPECT_EQ(rangeOf(requests[0]), std::nullopt);
    EXPECT_EQ(test::readFile(secret), "\"stolen\"");
    EXPECT_EQ(test::readFile(partial()), content);
    // By now the attempt has stored a validator of its own, and the link must not have survived
    // that.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(sidecar())));
}

TEST_F(FileDownload, LinkedFolderInTheModelsFolderGetsNoFolderMadeThrough)
{
    // One folder deeper than the default path: "weights" does not exist yet, so making the parent
    // folders would create it inside the linked target.
    auto const path = std::string("Encoder.mlmodelc/weights/weight.bin");
    hub.addFile(repo, path, LoopbackHub::binaryContent(1000));
    auto const outside = folder / "outside";
    fs::create_directories(outside);
    fs::create_directories(folder / "repo");
    fs::create_directory_symlink(outside, folder / "repo" / "Encoder.mlmodelc");

    // The flag is the one that download() passes as true. The refusal must not depend on it, so
    // both values have to throw and leave the outside folder empty.
    for (bool const prepare : { true, false }) {
        auto run = DownloadUtils::downloadFile(
            path, 1000, repo, folder / "repo" / path, prepare, std::nullopt, {}, folder / "repo");
        EXPECT_THROW(lumora::syncWait(std::move(run)), fs::filesystem_error) << prepare;
        EXPECT_TRUE(fs::is_empty(outside)) << prepare;
    }
    EXPECT_TRUE(hub.requests().empty());
}

// Lets a test wait for a log line written on another thread.
class LineWatch : public lumora::LogSink {
public:
    explicit LineWatch(std::string text)
        : text_(std::move(text))
    {
    }
    void write(lumora::LogEntry const& entry) override
    {
        if (entry.message.find(text_) != std::string_view::npos) {
            // A second matching line must not set the promise again, which would throw inside the
            // logging thread.
            std::call_once(once_, [this] { seen_.set_value(); });
        }
    }
    // May be called once per watch, because a promise hands out its future a single time.
    std::future<void> seen() { return seen_.get_future(); }

private:
    std::string text_;
    std::once_flag once_;
    std::promise<void> seen_;
};

// Two downloads of one file at once, as a second instance or a concurrent load would start them: the second waits
// for the first and then finds its file, so no answer truncates the partial file under the other.
TEST_F(FileDownload, SecondDownloadOfOneDestinationWaitsAndTakesTheFinishedFile)
{
    // For this test the hub's waits run on a started executor with the system clock, so the second
    // download's waiting can really elapse. The fixture's timers are put back at the end.
    lumora::MainExecutor waits { lumora::SystemClock::shared() };
    waits.start();
    HubExecutors::use(pool, waits);
    auto const content = LoopbackHub::binaryContent(4000);
    HubFile stalling;
    stalling.content = content;
    stalling.stallAfter = 1000;
    hub.addFile(repo, filePath, stalling);

    std::promise<void> firstBytes;
    std::once_flag once;
    auto progress = [&](std::int64_t written, std::int64_t) {
        if (written >= 1000) {
            std::call_once(once, [&] { firstBytes.set_value(); });
        }
    };
    // download() blocks its caller until it is done, so each of the two needs a thread of its own.
    auto first = std::async(std::launch::async, [&] { return download(4000, progress); });
    // The second download must not start before the first has received bytes; otherwise it could
    // become the one that takes the lock.
    ASSERT_EQ(firstBytes.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    auto watch = std::make_shared<LineWatch>("Waiting for another download of " + std::string(filePath));
    auto waiting = watch->seen();
    lumora::ScopedLogSink watching { watch };
    auto second = std::async(std::launch::async, [&] { return download(4000); });
    // The outcome is stored and checked at the end instead of being asserted here. Leaving the
    // test now would block in the destructors of the async futures, because the server is still
    // holding back the first download.
    auto const waited = waiting.wait_for(std::chrono::seconds(30));

    // The file is replaced before the stall is released, so a request made from then on would get
    // a complete answer.
    HubFile whole = stalling;
    whole.stallAfter.reset();
    hub.addFile(repo, filePath, whole);
    hub.server().releaseStalls();
    EXPECT_EQ(first.get(), FileDownloadOutcome::downloaded);
    // The second download looks at the destination again once it holds the lock, finds the
    // finished file and transfers nothing.
    EXPECT_EQ(second.get(), FileDownloadOutcome::alreadyPresent);
    waits.stop();
    HubExecutors::use(pool, timers);

    EXPECT_EQ(waited, std::future_status::ready);
    EXPECT_EQ(test::readFile(destination()), content);
    for (auto const& request : hub.requestsFor(resolvePath())) {
        EXPECT_NE(rangeOf(request), "bytes=0-");
    }
    EXPECT_FALSE(fs::exists(DownloadUtils::lockFile(partial())));
}

class FetchAttempt : public test::HubTest {
protected:
    std::string fetch(std::string const& path)
    {
        // The label "vocabulary" takes the place of a path in errors and operation names, which is
        // why the checks below expect it instead of the requested file name.
        return lumora::syncWait(DownloadUtils::fetchAttempt(
            "vocabulary", ModelHub::session(), DownloadUtils::hubRequest(hub.fileURL(repo, path))));
    }
};

TEST_F(FetchAttempt, ReturnsTheBodyOrTheErrorOfEachCase)
{
    hub.addFile(repo, "vocab.json", R"({"a":1})");
    EXPECT_EQ(fetch("vocab.json"), R"({"a":1})");

    HubFile page;
    page.content = "<html></html>";
    page.contentType = "text/html";
    hub.addFile(repo, "page", page);
    EXPECT_EQ(thrownBy<DownloadError>([&] { fetch("page"); }).reason(), "server returned Content-Type: text/html");
    hub.addFile(repo, "markup", "<!doctype html><html></html>");
    EXPECT_EQ(thrownBy<DownloadError>([&] { fetch("markup"); }).reason(), "response body begins with HTML markup");
    hub.addFile(repo, "empty", "");
    // An empty body is an error here, whereas the file download accepts an empty file when the
    // listing says its size is zero.
    EXPECT_EQ(thrownBy<DownloadError>([&] { fetch("empty"); }).reason(), "empty file");
    auto const missing = thrownBy<DownloadError>([&] { fetch("missing"); });
    EXPECT_EQ(missing.kind(), DownloadError::Kind::downloadFailed);
    EXPECT_EQ(missing.path(), "vocabulary");

    // The queued 429 is served before the registered file, so the path that worked above now
    // fails. The hint leaves the attempt unhandled, since waiting and retrying are not done at
    // this level.
    hub.queueReply(std::string("/") + repo + "/resolve/main/vocab.json",
        HubReply { 429, { { "Retry-After", "3" } }, "", "text/plain" });
    EXPECT_THROW(fetch("vocab.json"), RetryPolicy::RetryAfterHint);

    // Comes last, because once the switch is on, fetches fail before they reach the hub.
    ModelHub::setOfflineMode(true);
    auto const offline = thrownBy<DownloadError>([&] { fetch("vocab.json"); });
    EXPECT_EQ(offline.operation(), "fetchFile(vocabulary)");
}

} // namespace
} // namespace velquor
