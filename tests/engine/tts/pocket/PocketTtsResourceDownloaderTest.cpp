/*
 * Runs the PocketTTS download functions against a loopback hub and checks three traces of a call:
 * what is on disk, which requests the hub received and which lines were logged. The packs are
 * generated by a Python script on first use, and `serve` puts them on the hub at the remote path
 * of a language. Tests that start from a cached pack lay out empty folders with `installed`
 * instead, because a pack is recognised by the names in its root. The parameterised suites hold
 * one outcome per row and share the hub, folder and helpers of PocketDownloads. The last test
 * joins the parts: it downloads two packs, then loads constants, voices and models from them.
 */
#include "engine/tts/pocket/PocketTtsResourceDownloader.hpp"

#include "engine/HubFixture.hpp"
#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/AssetDownloader.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/pocket/PocketTtsConstantsLoader.hpp"
#include "engine/tts/pocket/PocketTtsModelKeys.hpp"
#include "engine/tts/pocket/PocketTtsTextChunking.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/net/HttpError.hpp"
#include "runtime/SyncWait.hpp"
#include "support/SourceTree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>

namespace velquor {
namespace {

namespace fs = std::filesystem;
namespace Downloader = PocketTtsResourceDownloader;
using lumora::test::HubFile;
using test::thrownBy;

// The packs and the encoder that tests/engine/tts/pocket/pocket_models.py writes, once for every test.
class PocketPacks {
public:
    static fs::path english() { return instance().folder_ / "english"; }
    static fs::path german() { return instance().folder_ / "german_24l"; }
    static fs::path encoder() { return instance().folder_ / "encoder"; }

private:
    // Runs the script once per folder and stops at the first failure. The exception leaves the
    // static in `instance` unconstructed, so the next test that asks for a pack starts again with
    // a newly constructed folder.
    PocketPacks()
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/tts/pocket/pocket_models.py";
        // An entry starts inside a quoted shell word: the folder name, the closing quote, then the
        // remaining script arguments. "english' pack 6 gpu" becomes '<folder>/english' pack 6 gpu,
        // so the quotes cover the path and leave the arguments as separate words.
        for (auto const& arguments : { "english' pack 6 gpu", "german_24l' pack 24 ane", "encoder' encoder" }) {
            auto const command
                = "/usr/bin/python3 '" + script.string() + "' '" + folder_.path().string() + "/" + arguments;
            // A non-zero result covers a script that failed as well as a command that could not be
            // started, so both stop the tests that need a pack.
            if (std::system(command.c_str()) != 0) {
                throw std::runtime_error("model script failed: " + command);
            }
        }
    }

    // The local static is built on the first call, so a run of tests that need no pack does not
    // wait for Python.
    static PocketPacks const& instance()
    {
        static PocketPacks const packs;
        return packs;
    }

    // The default initialiser runs before the constructor body, which needs the path for its
    // commands.
    lumora::test::TemporaryFolder folder_ { "pocket-packs" };
};

// Base of the tests that use the hub or the disk. They pass `models` as the base folder, except
// for the cache test, which passes none and redirects the default location instead.
class PocketDownloads : public test::HubTest {
protected:
    std::string repository() const { return remotePath(Repo::pocketTts); }

    // Every file below `local` on the hub at `remote`/<its path>, except the names left out.
    void serve(fs::path const& local, std::string const& remote, std::set<std::string> const& leftOut = {})
    {
        for (auto const& entry : fs::recursive_directory_iterator(local)) {
            // The generic form has forward slashes, as hub paths need and as the search for the
            // first '/' on the next line expects.
            auto const relative = fs::relative(entry.path(), local).generic_string();
            // For a file at the top, find gives npos and substr returns the whole name, so such a
            // file is its own `top`.
            auto const top = relative.substr(0, relative.find('/'));
            // A left-out name can be a top name, which drops a whole folder such as
            // mimi_decoder.mlmodelc, or the full relative path of a single file.
            if (entry.is_regular_file() && !leftOut.contains(top) && !leftOut.contains(relative)) {
                hub.addFile(
                    repository(), (remote.empty() ? "" : remote + "/") + relative, test::readFile(entry.path()));
            }
        }
    }

    // A language root holding exactly these names (empty folders, and constants_bin with `constantsFiles`).
    fs::path installed(std::string const& language, std::set<std::string> const& names,
        std::set<std::string> const& constantsFiles = { "bos_before_voice.bin" })
    {
        // Repeats the layout that the downloader builds below its base folder, so comparing the
        // result of `ensure` with this root also checks the path.
        auto const root = models / "Models" / "pocket-tts" / "v2.1" / language;
        for (auto const& name : names) {
            fs::create_directories(root / name);
        }
        // bos_before_voice.bin is there by default because a found pack without it causes a
        // request of its own, which would upset tests that expect none. The backfill test passes
        // {} to get that request.
        for (auto const& file : constantsFiles) {
            // 4096 bytes are 1024 floats of 4 bytes, the size that the backfill rows below treat
            // as correct.
            test::writeFile(root / "constants_bin" / file, std::string(4096, '\0'));
        }
        return root;
    }

    // Waits for the asynchronous call to end, so an error in it is thrown here, where thrownBy can
    // catch it.
    fs::path ensure(PocketTtsLanguage language, PocketTtsPrecision precision, PocketTtsModelPlacement placement)
    {
        return lumora::syncWait(Downloader::ensureModels(language, models, precision, placement));
    }

    // Takes the language root itself, such as <base>/Models/pocket-tts/v2.1/english, whereas
    // `ensure` takes the base folder above it.
    PocketTtsVoiceData voice(std::string const& name, fs::path const& root)
    {
        return lumora::syncWait(Downloader::ensureVoice(name, PocketTtsLanguage::english, root));
    }

    // Compares whole lines, so a test must give the complete message. The backfill test knows just
    // parts of its line and searches logLines itself.
    bool logged(std::string const& line) const
    {
        auto const lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    static constexpr auto npos = std::string::npos;
    fs::path models = folder / "base";
};

// The names an fp16 pack needs for the GPU placement. An int8 pack needs flowlm_stepv2.mlmodelc in
// place of flowlm_step.mlmodelc; the precision tests below rest on that difference.
std::set<std::string> gpuNames { "cond_prefill.mlmodelc", "flowlm_step.mlmodelc", "flow_decoder_fused.mlmodelc",
    "mimi_decoder.mlmodelc", "constants_bin" };
// Differs from the GPU names in the prefill and step models. The other three names are shared, so
// they alone do not tell which placement a folder was downloaded for.
std::set<std::string> aneNames { "cond_prefill_ane.mlmodelc", "flowlm_step_ane.mlmodelc", "flow_decoder_fused.mlmodelc",
    "mimi_decoder.mlmodelc", "constants_bin" };

// Follows a pack through its first download and a second call that finds it. The std::nullopt
// given as the folder makes the downloader choose its default cache location.
TEST_F(PocketDownloads, WithoutFolderThePackLandsInTheCacheAndSkipsWhatItMustNot)
{
    // Must be set before the call, so that the default location falls inside the test's folder and
    // not in the user's own cache.
    environment.set("XDG_CACHE_HOME", (folder / "cache").string());
    serve(PocketPacks::english(), "v2.1/english");
    // These files do exist on the hub, so their absence on disk shows that they were passed over
    // and not merely unavailable.
    std::vector<std::string> const skipped { "v2.1/english/model.mlpackage/Data/weights.bin", "v2.1/english/.DS_Store",
        "v2.1/english/verify.wav", "v2.1/english/constants/x.bin" };
    for (auto const& path : skipped) {
        hub.addFile(repository(), path, "skipped");
    }
    std::vector<double> progress;
    auto const root = lumora::syncWait(Downloader::ensureModels(PocketTtsLanguage::english, std::nullopt,
        PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu,
        [&](DownloadProgress const& report) { progress.push_back(report.fractionCompleted); }));

    EXPECT_EQ(root, folder / "cache" / "velquor" / "Models" / "pocket-tts" / "v2.1" / "english");
    for (auto const& name : gpuNames) {
        EXPECT_TRUE(fs::exists(root / name)) << name;
    }
    EXPECT_TRUE(fs::exists(root / "constants_bin" / "bos_emb.bin"));
    for (auto const& path : skipped) {
        // Checking the requests as well as the disk rules out a file that was downloaded and then
        // deleted.
        EXPECT_TRUE(hub.requestsFor("/" + repository() + "/resolve/main/" + path).empty()) << path;
        // `path` already begins with v2.1/english, so the check climbs two levels from the root
        // before appending it. Appended to `root` itself it would name
        // v2.1/english/v2.1/english/..., which is absent in any case and would prove nothing.
        EXPECT_FALSE(fs::exists(root.parent_path().parent_path() / path)) << path;
    }
    // The served pack holds both step models. The log line on removal shows that the one for the
    // other precision is taken off the disk, so a later int8 call has to fetch it again.
    EXPECT_FALSE(fs::exists(root / "flowlm_stepv2.mlmodelc")) << "the int8 step is not kept beside fp16";
    EXPECT_TRUE(logged("Removed unused PocketTTS variant on disk: flowlm_stepv2.mlmodelc"));
    EXPECT_TRUE(logged("Downloading PocketTTS english (fp16) language pack from HuggingFace (v2.1/english)..."));
    ASSERT_FALSE(progress.empty());
    // Pins the last report alone and leaves the number and spacing of earlier ones open.
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    // Found again: no request at all, since the pack has its bos_before_voice.bin.
    auto const before = hub.requests().size();
    EXPECT_EQ(lumora::syncWait(Downloader::ensureModels(
                  PocketTtsLanguage::english, std::nullopt, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu)),
        root);
    // Compares the total and not one path, so a repeated listing would fail here as well as a
    // repeated download.
    EXPECT_EQ(hub.requests().size(), before);
    EXPECT_TRUE(logged("PocketTTS english (fp16) models found in cache"));
}

// The installed folders would satisfy fp16, but int8 asks for flowlm_stepv2, so the pack counts as
// incomplete and is fetched into the same root. The step that was there before then becomes the
// unused one and goes.
TEST_F(PocketDownloads, AnInt8PackWithOnlyTheFp16StepIsFetchedAndTheFp16StepRemoved)
{
    auto const root = installed("english", gpuNames);
    serve(PocketPacks::english(), "v2.1/english");
    EXPECT_EQ(ensure(PocketTtsLanguage::english, PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu), root);
    // Looks for a file inside the folder, since an empty folder with the right name would not show
    // that anything was downloaded.
    EXPECT_TRUE(fs::exists(root / "flowlm_stepv2.mlmodelc" / "model.onnx"));
    EXPECT_FALSE(fs::exists(root / "flowlm_step.mlmodelc"));
    EXPECT_TRUE(logged("Removed unused PocketTTS variant on disk: flowlm_step.mlmodelc"));
}

// The step for this placement is flowlm_step_ane at both precisions, so one set of folders answers
// both requests. The precision still shows in the log line.
TEST_F(PocketDownloads, AnAnePackIsFoundWhateverThePrecision)
{
    auto const root = installed("german", aneNames);
    for (auto const precision : { PocketTtsPrecision::fp16, PocketTtsPrecision::int8 }) {
        EXPECT_EQ(ensure(PocketTtsLanguage::german, precision, PocketTtsModelPlacement::ane), root);
    }
    EXPECT_TRUE(logged("PocketTTS german (int8) models found in cache"));
    // No file was served, so a pack judged incomplete would have shown up here as a request for
    // the listing.
    EXPECT_TRUE(hub.requests().empty());
}

// Pairs the hub's answer for bos_before_voice.bin with the expected state of the disk. A row with
// `written` true must also give `servedBytes`, because the test dereferences it for the log line.
struct BackfillCase {
    char const* name;
    std::optional<std::size_t> servedBytes; // none: the hub does not have the file
    bool written;
    std::string warning; // part of the warning line, empty when none is expected
    // GoogleTest finds this friend through its argument and prints the row's name on a failure
    // instead of the bytes of the struct.
    friend void PrintTo(BackfillCase const& row, std::ostream* out) { *out << row.name; }
};

// Adds the parameter interface to an existing fixture. TestWithParam would bring in a second
// testing::Test base.
class PocketBackfill : public PocketDownloads, public testing::WithParamInterface<BackfillCase> { };

// A failed backfill is a warning and not an error: snapshot voices work without the file, so
// `ensure` has to return the root in the three rows.
TEST_P(PocketBackfill, AFoundPackGainsTheFileOrWarnsAndStillReturns)
{
    auto const& row = GetParam();
    // constants_bin is among gpuNames, so the folder exists but holds no file. The pack is
    // therefore found, and the missing constant is the one thing left to fetch.
    auto const root = installed("english", gpuNames, {});
    auto const remote = "v2.1/english/constants_bin/bos_before_voice.bin";
    if (row.servedBytes) {
        hub.addFile(repository(), remote, lumora::test::LoopbackHub::binaryContent(*row.servedBytes));
    }
    EXPECT_EQ(ensure(PocketTtsLanguage::english, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu), root);
    // One request is expected for the 404 and the wrong size too: a failed backfill is not
    // repeated within the call.
    EXPECT_EQ(hub.requestsFor("/" + repository() + "/resolve/main/" + remote).size(), 1U);
    EXPECT_EQ(fs::exists(root / "constants_bin" / "bos_before_voice.bin"), row.written);
    EXPECT_TRUE(logged("Backfilling bos_before_voice.bin for cached english pack..."));
    if (row.written) {
        EXPECT_TRUE(logged("Wrote bos_before_voice.bin (" + std::to_string(*row.servedBytes) + " bytes)"));
    } else {
        auto const lines = logLines();
        // The line is matched by its start, a fragment and its end, because the text between them
        // comes from the error that was caught.
        auto const warning = std::find_if(lines.begin(), lines.end(),
            [](auto const& line) { return line.starts_with("Failed to backfill bos_before_voice.bin for english: "); });
        // An ASSERT, since the checks after it dereference the iterator.
        ASSERT_NE(warning, lines.end());
        EXPECT_NE(warning->find(row.warning), npos) << *warning;
        EXPECT_TRUE(warning->ends_with(". Cloned-voice v1 prefill will fail until this file is available; shipped "
                                       "snapshot voices are unaffected."));
    }
}

// The last argument turns a row into a test name, so the names in a suite must be unique and made
// of letters, digits or underscores. 4096 bytes are written, while 4000 would be 1000 floats where
// 1024 are needed and are refused.
INSTANTIATE_TEST_SUITE_P(Hub, PocketBackfill,
    testing::Values(BackfillCase { "Present", 4096, true, "" },
        BackfillCase { "Unreachable", std::nullopt, false,
            "Unexpected response (status 404) while downloading bos_before_voice.bin (english)" },
        // Written, a file of the wrong size would fail every later load of the pack's constants.
        BackfillCase { "WrongSize", 4000, false, "bos_before_voice" }),
    [](auto const& info) { return std::string(info.param.name); });

// The placement needs a model that the served pack does not have. Download and removal run first,
// and the failure is a PocketTTSError with directions for installing it, unlike the DownloadError
// for an ordinary missing name.
TEST_F(PocketDownloads, TheStatePlacementFailsAfterTheDownloadWithoutItsModel)
{
    serve(PocketPacks::english(), "v2.1/english");
    auto const error = thrownBy<PocketTTSError>(
        [&] { ensure(PocketTtsLanguage::english, PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState); });
    // Built by hand, as the failing call returns no root and nothing was installed beforehand.
    auto const root = models / "Models" / "pocket-tts" / "v2.1" / "english";
    EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
    EXPECT_EQ(error.text(),
        "pocket_state.mlmodelc is required for the `.aneState` placement but is not published upstream. Install the "
        "Trial 23 multifunction artifact (Kelvade bench_pipeline_mlstate, pocket_flowlm_mf_state.mlmodelc) at "
            + (root / "pocket_state.mlmodelc").string() + ".");
    EXPECT_TRUE(fs::exists(root / "mimi_decoder.mlmodelc")) << "the download ran";
    EXPECT_FALSE(fs::exists(root / "flowlm_stepv2.mlmodelc")) << "and so did the removal";
}

// The names are checked again after the download. Without that second check the caller would get
// the root of an incomplete pack and meet the failure later, when a model is loaded.
TEST_F(PocketDownloads, APackStillMissingANameAfterItsDownloadFails)
{
    serve(PocketPacks::english(), "v2.1/english", { "mimi_decoder.mlmodelc" });
    auto const error = thrownBy<DownloadError>(
        [&] { ensure(PocketTtsLanguage::english, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::modelNotFound);
    // The message has to name the missing entry, because the error kind alone does not tell which
    // one it was.
    EXPECT_NE(std::string(error.what()).find("mimi_decoder.mlmodelc"), npos) << error.what();
}

// Guards the order of fetch and removal. An fp16 request would normally delete the int8 step, but
// a failed listing has to leave the disk as it was, so that a user does not lose a model while the
// hub is down.
TEST_F(PocketDownloads, AFailedListingIsPassedOnAndRemovesNothing)
{
    // The int8 step alone is not a complete fp16 pack, so the call has to ask the hub for a
    // listing.
    auto const root = installed("english", { "flowlm_stepv2.mlmodelc" });
    hub.queueReply("/api/models/" + repository() + "/tree/main/v2.1/english", { 500, {}, "down", "text/plain" });
    // Leaves the type of the error open; what matters is that it reaches the caller and that the
    // folder survives.
    EXPECT_ANY_THROW(ensure(PocketTtsLanguage::english, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu));
    EXPECT_TRUE(fs::exists(root / "flowlm_stepv2.mlmodelc"));
}

// `path` is the full path in the repository, language folder included, in the form used for hub
// files above.
struct SkipCase {
    char const* name;
    std::string path;
    bool skipped;
    friend void PrintTo(SkipCase const& row, std::ostream* out) { *out << row.name; }
};

// Needs no hub or folder, since the rule is asked about a path alone.
class PocketSkipRule : public testing::TestWithParam<SkipCase> { };

TEST_P(PocketSkipRule, LeavesOutLitterPackagesAndRawConstants)
{
    EXPECT_EQ(Downloader::shouldSkipRemoteFile(GetParam().path), GetParam().skipped);
}

// The rows expecting false are near misses. constants_bin and myconstants contain the word
// constants without being a folder of that name, and verify.wav.txt merely begins like the
// recording. A rule that searched for substrings would drop constants_bin and leave the pack
// incomplete. The folder rows cover a path that ends at the folder itself, with no '/' after it.
INSTANTIATE_TEST_SUITE_P(Paths, PocketSkipRule,
    testing::Values(SkipCase { "PackageFile", "v2.1/english/model.mlpackage/Data/weights.bin", true },
        SkipCase { "PackageFolder", "v2.1/english/model.mlpackage", true },
        SkipCase { "SystemLitter", "v2.1/english/.DS_Store", true },
        SkipCase { "SampleRecording", "v2.1/english/verify.wav", true },
        SkipCase { "RawConstants", "v2.1/english/constants/x.bin", true },
        SkipCase { "RawConstantsFolder", "v2.1/english/constants", true },
        SkipCase { "ConstantsBin", "v2.1/english/constants_bin/bos_emb.bin", false },
        SkipCase { "CompiledModel", "v2.1/english/mimi_decoder.mlmodelc/model.onnx", false },
        SkipCase { "NameEndingInConstants", "v2.1/english/myconstants/x.bin", false },
        SkipCase { "WavElsewhere", "v2.1/english/verify.wav.txt", false }),
    [](auto const& info) { return std::string(info.param.name); });

struct BadNameCase {
    char const* name;
    std::string voice;
    friend void PrintTo(BadNameCase const& row, std::ostream* out) { *out << row.name; }
};

// Uses the hub fixture although no request is expected, because the absence of requests is part of
// what is checked.
class PocketVoiceNames : public PocketDownloads, public testing::WithParamInterface<BadNameCase> { };

// Sanitising removes characters such as '.' and '/', so nothing of "../" remains to name a file.
// The call has to refuse it with the name as it was given, before it turns to the disk or the hub.
TEST_P(PocketVoiceNames, WithoutLettersFailBeforeAnyAccess)
{
    // The root does not exist beforehand, so its absence afterwards shows that no folder was
    // created on the way.
    auto const error = thrownBy<PocketTTSError>([&] { voice(GetParam().voice, folder / "missing-root"); });
    EXPECT_EQ(error.kind(), PocketTTSError::Kind::processingFailed);
    EXPECT_EQ(error.text(), "Invalid voice name: " + GetParam().voice);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_FALSE(fs::exists(folder / "missing-root"));
}

INSTANTIATE_TEST_SUITE_P(Names, PocketVoiceNames,
    testing::Values(BadNameCase { "Dots", ".." }, BadNameCase { "Slashes", "//" }, BadNameCase { "ParentPath", "../" },
        BadNameCase { "Empty", "" }),
    [](auto const& info) { return std::string(info.param.name); });

// Works on a bare language root with just constants_bin in it: fetching a voice does not require
// the models of the pack to be there.
class PocketVoiceFetch : public PocketDownloads {
protected:
    void SetUp() override
    {
        // The base setup comes first, as usual when a fixture extends another. With constants_bin
        // in place, a voice can then be missing merely as a file.
        PocketDownloads::SetUp();
        fs::create_directories(root / "constants_bin");
    }

    // A template, so that plain contents and a HubFile that breaks off its transfer are served at
    // the same path.
    template <typename Content>
    void serveVoice(std::string const& name, Content content)
    {
        hub.addFile(repository(), "v2.1/english/constants_bin/" + name + ".safetensors", std::move(content));
    }

    // Comes from the generated English pack, which is made with 6; that is where the 6 layers in
    // the checks below come from.
    std::string goodVoice() const { return test::readFile(PocketPacks::english() / "constants_bin/alba.safetensors"); }

    // Counts requests for the voice file itself, so other traffic with the hub would not change
    // the result.
    std::size_t voiceRequests(std::string const& name) const
    {
        return hub.requestsFor("/" + repository() + "/resolve/main/v2.1/english/constants_bin/" + name + ".safetensors")
            .size();
    }

    fs::path target(std::string const& name) const { return root / "constants_bin" / (name + ".safetensors"); }

    fs::path root = folder / "english";
};

// The hub is given no voice here, so the six layers must have come from the file.
TEST_F(PocketVoiceFetch, AVoiceOnDiskIsReadWithoutARequest)
{
    test::writeFile(target("alba"), goodVoice());
    EXPECT_EQ(voice("alba", root).cacheSnapshot->layers.size(), 6U);
    EXPECT_TRUE(hub.requests().empty());
}

// "my-voice 2" loses the hyphen and the space and becomes "myvoice2". That name is used for the
// hub, the file and the log, so two spellings that sanitise alike share one file.
TEST_F(PocketVoiceFetch, AMissingVoiceIsFetchedUnderItsSanitisedName)
{
    serveVoice("myvoice2", goodVoice());
    auto const data = voice("my-voice 2", root);
    EXPECT_EQ(data.cacheSnapshot->layers.size(), 6U);
    // The stored bytes equal the served ones: the file is kept as received and not written out
    // again from the parsed data.
    EXPECT_EQ(test::readFile(target("myvoice2")), goodVoice());
    EXPECT_TRUE(logged("Downloading voice 'myvoice2' for english from HuggingFace (myvoice2.safetensors)..."));
    // Integer division rounds the logged size down, so 2047 bytes would be reported as 1 KB.
    EXPECT_TRUE(logged("Downloaded voice 'myvoice2' (" + std::to_string(goodVoice().size() / 1024) + " KB)"));
}

// Runs four failures in turn on one root: a 404, a 500, a broken transfer and offline mode. The
// check at the end serves the four, because a file left by an earlier step would still be there.
TEST_F(PocketVoiceFetch, FailedFetchesWriteNothing)
{
    auto const status = thrownBy<AssetDownloader::Error>([&] { voice("alba", root); });
    EXPECT_EQ(
        std::string(status.what()), "Unexpected response (status 404) while downloading alba voice prompt (english)");

    serveVoice("alba", goodVoice());
    // The file is served and the reply queued on top of it, so this error comes from the 500 and
    // not from a missing file.
    hub.queueReply("/" + repository() + "/resolve/main/v2.1/english/constants_bin/alba.safetensors",
        { 500, {}, "oops", "text/plain" });
    EXPECT_EQ(thrownBy<AssetDownloader::Error>([&] { voice("alba", root); }).statusCode(), 500);

    HubFile cut;
    cut.content = goodVoice();
    // The transfer stops after 100 bytes of a good voice. What arrived must not reach the target,
    // where a later call would take it for a cached voice.
    cut.cutAfter = 100;
    serveVoice("alba", cut);
    EXPECT_ANY_THROW(voice("alba", root));

    // Comes last, because the static switch would keep the earlier steps from making their
    // requests.
    ModelHub::setOfflineMode(true);
    // Counted after the three failed fetches, so an equal count shows that the offline call was
    // refused without a request.
    auto const requests = hub.requests().size();
    EXPECT_EQ(thrownBy<DownloadError>([&] { voice("alba", root); }).kind(), DownloadError::Kind::networkDisabled);
    EXPECT_EQ(hub.requests().size(), requests);
    EXPECT_FALSE(fs::exists(target("alba")));
}

// `onDisk` and `servesGoodVoice` describe the two sources of a voice. In the rows below `loads`
// follows the hub's answer, as the file on disk is either damaged or absent.
struct RepairCase {
    char const* name;
    std::optional<std::string> onDisk; // none: no file
    bool servesGoodVoice;
    bool loads;
    friend void PrintTo(RepairCase const& row, std::ostream* out) { *out << row.name; }
};

class PocketVoiceRepair : public PocketVoiceFetch, public testing::WithParamInterface<RepairCase> { };

// Seven bytes: too short for the header length.
std::string const damagedVoice("\x10\0\0\0\0\0\0", 7);

// A damaged file leads to a fetch, and the answer is parsed before it is written. This order lets
// a good answer repair the file and keeps a bad one off the disk.
TEST_P(PocketVoiceRepair, AFetchedVoiceIsParsedFirstAndADamagedOneFetchedOnce)
{
    auto const& row = GetParam();
    if (row.onDisk) {
        test::writeFile(target("alba"), *row.onDisk);
    }
    serveVoice("alba", row.servesGoodVoice ? goodVoice() : damagedVoice);
    if (row.loads) {
        EXPECT_EQ(voice("alba", root).cacheSnapshot->layers.size(), 6U);
        // The good answer has taken the damaged file's place, so the next call can read it from
        // disk.
        EXPECT_EQ(test::readFile(target("alba")), goodVoice());
    } else {
        auto const error = thrownBy<PocketTtsConstantsLoader::LoadError>([&] { voice("alba", root); });
        // The transfer itself succeeded, so the parser's own error comes out and not a download
        // error: seven bytes give invalidSize.
        EXPECT_EQ(error.kind(), PocketTtsConstantsLoader::LoadError::Kind::invalidSize);
        // What was there stays; nothing damaged is written in its place.
        EXPECT_EQ(fs::exists(target("alba")), row.onDisk.has_value());
        if (row.onDisk) {
            EXPECT_EQ(test::readFile(target("alba")), *row.onDisk);
        }
    }
    // Holds for the three rows: a damaged answer does not lead to a second fetch, so a bad upload
    // cannot keep a caller downloading.
    EXPECT_EQ(voiceRequests("alba"), 1U);
}

INSTANTIATE_TEST_SUITE_P(Voices, PocketVoiceRepair,
    testing::Values(RepairCase { "DamagedAnswer", std::nullopt, false, false },
        RepairCase { "DamagedFileRepaired", damagedVoice, true, true },
        RepairCase { "DamagedFileAndAnswer", damagedVoice, false, false }),
    [](auto const& info) { return std::string(info.param.name); });

// The hub lists the folder but has no file in it, so nothing is written although no transfer
// fails. The encoder has to be looked for again after the download, or the caller would get a path
// that does not exist.
TEST_F(PocketDownloads, AnEncoderFolderWithoutFilesIsAFailedDownload)
{
    hub.addFolder(repository(), "mimi_encoderv2.mlmodelc");
    auto const error = thrownBy<PocketTTSError>([&] { lumora::syncWait(Downloader::ensureMimiEncoder(models)); });
    EXPECT_EQ(error.kind(), PocketTTSError::Kind::downloadFailed);
    EXPECT_EQ(error.text(), "Failed to download Mimi encoder model");
}

TEST_F(PocketDownloads, TheMimiEncoderLivesAtTheRepositoryRoot)
{
    serve(PocketPacks::encoder(), "");
    auto const encoder = lumora::syncWait(Downloader::ensureMimiEncoder(models));
    EXPECT_EQ(encoder, models / "Models" / "pocket-tts" / "mimi_encoderv2.mlmodelc");
    EXPECT_TRUE(fs::exists(encoder / "model.onnx"));
    EXPECT_TRUE(logged("Downloading Mimi encoder for voice cloning..."));

    auto const requests = hub.requests().size();
    EXPECT_EQ(lumora::syncWait(Downloader::ensureMimiEncoder(models)), encoder);
    EXPECT_EQ(hub.requests().size(), requests);
    EXPECT_TRUE(logged("Mimi encoder found in cache"));
}

// The output and input names of a loaded model.
std::set<std::string> outputNames(lumora::coreml::MLModel const& model)
{
    std::set<std::string> names;
    for (auto const& output : model.modelDescription().outputs) {
        names.insert(output.name);
    }
    return names;
}

// Both packs go below the same base folder, each under its own language, so the second download
// must leave the first one intact. The English pack has 6 layers and the German one 24; the counts
// below follow from that.
TEST_F(PocketDownloads, TwoPacksFromAnEmptyFolderLoadAndYieldTheirKeys)
{
    serve(PocketPacks::english(), "v2.1/english");
    serve(PocketPacks::german(), "v2.1/german_24l");
    auto const english = ensure(PocketTtsLanguage::english, PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    auto const german = ensure(PocketTtsLanguage::german24L, PocketTtsPrecision::int8, PocketTtsModelPlacement::ane);

    // Constants, a voice and a paragraph's chunks.
    auto const constants = PocketTtsConstantsLoader::load(english);
    ASSERT_TRUE(constants.bosBeforeVoice);
    // Both voices are called "alba", but their layer counts differ with the pack: 24 here and 6
    // for English. A mix-up of roots would show in the count.
    EXPECT_EQ(lumora::syncWait(Downloader::ensureVoice("alba", PocketTtsLanguage::german24L, german))
                  .cacheSnapshot->layers.size(),
        24U);
    EXPECT_EQ(voice("alba", english).cacheSnapshot->layers.size(), 6U);
    std::string paragraph;
    // The sentences are numbered so that a lost, repeated or swapped one changes the rejoined
    // text.
    for (int sentence = 0; sentence < 12; ++sentence) {
        paragraph += "The quick brown fox number " + std::to_string(sentence)
            + " jumps over the lazy dog, then rests by the river bank. ";
    }
    auto const chunks = PocketTtsSynthesizer::chunkText(paragraph, constants.tokenizer, 50, PocketTtsLanguage::english);
    // More than 12 chunks need at least 12 cuts, while 12 sentences have 11 boundaries between
    // them. At least one cut therefore falls inside a sentence, so that case is covered too.
    ASSERT_GT(chunks.size(), 12U);
    std::string rejoined;
    for (auto const& chunk : chunks) {
        auto const ids = constants.tokenizer.encode(chunk.text);
        EXPECT_LE(ids.size(), 50U) << chunk.text;
        auto const prepared
            = PocketTtsSynthesizer::prepareChunkText(chunk.text, chunk.isMidSentence, PocketTtsLanguage::english);
        // Encoded again after preparation, because preparing may change the text and with it the
        // ids whose rows are looked up.
        auto const preparedIds = constants.tokenizer.encode(prepared.text);
        auto const rows = PocketTtsSynthesizer::embedTokens(preparedIds, constants.textEmbedTable);
        ASSERT_EQ(rows.size(), preparedIds.size());
        for (std::size_t index = 0; index < rows.size(); ++index) {
            // Row r of the designed table starts with r, so the first value tells which row was
            // copied: id 17 has to give 17. Floats hold such small whole numbers exactly, so no
            // tolerance is needed.
            EXPECT_EQ(rows[index].front(), float(preparedIds[index])) << "row " << index << " of " << prepared.text;
        }
        rejoined += chunk.text;
    }
    auto const letters = [](std::string text) {
        std::erase_if(text, [](char c) { return c == ' '; });
        return text;
    };
    // Spaces are dropped on both sides, as a cut need not keep the space it falls on. The other
    // characters must match in order.
    EXPECT_EQ(letters(rejoined), letters(paragraph)) << "nothing lost or repeated";

    // The GPU pack's conversions are discovered; the Neural Engine pack carries the fixed names.
    auto const load = [](fs::path const& at) { return lumora::coreml::MLModel::load(at); };
    // The flag tells whether the flow outputs are wanted too: false for the prefill, true for the
    // step, whose transformerOut and eosLogit are checked below.
    auto const condition
        = PocketTtsLayerKeys::discover(*load(english / "cond_prefill.mlmodelc"), 6, false, "cond_prefill");
    auto const flow = PocketTtsLayerKeys::discover(*load(english / "flowlm_step.mlmodelc"), 6, true, "flowlm_step");
    for (std::size_t layer = 0; layer < 6; ++layer) {
        // Layer 0 gives new_cache_1_... and layer 5 new_cache_11_..., so the numbers are odd and
        // do not equal the layer. The positions run from var_8 to var_48 in steps of 8.
        EXPECT_EQ(
            condition.cacheKeys[layer], "new_cache_" + std::to_string(2 * layer + 1) + "_internal_tensor_assign_2");
        EXPECT_EQ(flow.positionKeys[layer], "var_" + std::to_string(8 * (layer + 1)));
    }
    EXPECT_EQ(flow.transformerOut, "input_91");
    EXPECT_EQ(flow.eosLogit, "logit_7");
    for (auto const& [model, withFlow] :
        { std::pair { "cond_prefill_ane.mlmodelc", false }, std::pair { "flowlm_step_ane.mlmodelc", true } }) {
        auto const names = outputNames(*load(german / model));
        auto const keys = PocketTtsLayerKeys::standard(24, withFlow);
        // vCacheKeys is optional and is dereferenced here without a check, so the standard keys
        // have to supply that list.
        for (auto const& list : { keys.cacheKeys, *keys.vCacheKeys, keys.positionKeys }) {
            for (auto const& name : list) {
                EXPECT_TRUE(names.contains(name)) << model << " lacks " << name;
            }
        }
        // Checks both directions: the step has to offer transformer_out and the prefill must not.
        EXPECT_EQ(names.contains("transformer_out"), withFlow);
    }
    for (auto const& root : { english, german }) {
        auto const mimi = PocketTtsMimiKeys::discover(*load(root / "mimi_decoder.mlmodelc"));
        EXPECT_EQ(mimi.audioOutput, "audio_frame");
        // Stops the test before the loop indexes a mapping of another length.
        ASSERT_EQ(mimi.stateMapping.size(), 24U);
        for (std::size_t state = 0; state < 24; ++state) {
            EXPECT_EQ(mimi.stateMapping[state].first, PocketTtsMimiKeys::stateNames()[state]);
            // State 0 maps to var_9 and state 23 to var_32. The order follows stateNames, so a
            // mapping in another order would pair a state with the wrong output.
            EXPECT_EQ(mimi.stateMapping[state].second, "var_" + std::to_string(9 + state));
        }
    }
}

} // namespace
} // namespace velquor
