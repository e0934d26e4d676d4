/*
 * Exercises how a language and chunk length become a model folder on disk: the choice of folder,
 * the download into a local cache, the repair of a damaged tokenizer, the load, the checks on the
 * configuration and the choice of outputs that get preallocated storage. One complete variant
 * folder is built once per process and then plays both sides, served by the fixture's hub or
 * copied straight into the cache. Tests change the cached folder, run the download and judge it by
 * the files left, the hub's request count and the log. The host override is shared state, so
 * teardown clears it after each fixture test.
 */
#include "engine/HubFixture.hpp"
#include "engine/NemotronTestModels.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/asr/multilingual/SharedNemotronMultilingualModels.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace velquor {
namespace {

namespace set = NemotronMultilingualModelSet;
using lumora::syncWait;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelDescription;
using lumora::coreml::MLMultiArrayDataType;
using test::NemotronTestModels;

// Used as the path below the repository both on the hub and in the cache. It has to agree with the
// arguments in download(): "fr" maps to "latin" and 1120 to "1120ms".
constexpr auto variant = "latin/1120ms";

// Parent folders are created on demand and an existing file is truncated, so the same call can lay
// out a new file or damage a cached one.
void write(std::filesystem::path const& at, std::string const& text)
{
    std::filesystem::create_directories(at.parent_path());
    std::ofstream(at, std::ios::binary) << text;
}

// A latin/1120ms variant laid out as the hub has it, from the designed models: the encoder, the decoder, the joint
// and their fused model, "tokenizer.json" (16 ids, blank 16) and "metadata.json".
std::filesystem::path const& designedVariant()
{
    // Declared before `folder` and static, so the temporary folder exists before the copy starts
    // and stays until the process ends. Tests must treat the result as read-only because they
    // share it.
    static lumora::test::TemporaryFolder const holder { "velquor-multilingual" };
    static std::filesystem::path const folder = [] {
        auto const source = NemotronTestModels::shared().modelFolder(NemotronChunkSize::ms1120);
        auto const at = holder.path() / "latin" / "1120ms";
        std::filesystem::create_directories(at);
        auto const copy = [](std::filesystem::path const& from, std::filesystem::path const& to) {
            std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
        };
        // The source keeps the encoder one level down under another name, while a variant folder
        // has it beside the other models as "encoder.mlmodelc".
        copy(source / "encoder" / "encoder_int8.mlmodelc", at / "encoder.mlmodelc");
        for (auto const* name :
            { "decoder.mlmodelc", "joint.mlmodelc", "decoder_joint.mlmodelc", "tokenizer.json", "metadata.json" }) {
            // The recursive option covers both kinds of entry in the list: the compiled models are
            // directories, the two JSON entries plain files.
            copy(source / name, at / name);
        }
        return at;
    }();
    return folder;
}

class NemotronMultilingualModelSetTest : public test::HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        test::serveFolderTree(hub, Repo::nemotronMultilingual, variant, designedVariant());
        // A package source placed beside the compiled models as bait: the download has to leave it
        // on the hub.
        hub.addFile(remotePath(Repo::nemotronMultilingual), std::string(variant) + "/encoder.mlpackage/x", "x");
    }
    void TearDown() override
    {
        // The override outlives the test object, so without this reset a test that refuses the
        // host would make later loads fail too.
        set::setHostRunsInt8ModelsForTesting(std::nullopt);
        HubTest::TearDown();
    }

    std::filesystem::path local() const { return folder.path() / folderName(Repo::nemotronMultilingual) / variant; }
    void cacheLocally() const
    {
        // Only the parent is created, since the copy makes the last folder itself. The copy has no
        // overwrite option and fails on files already there, so local() must be absent or emptied
        // first.
        std::filesystem::create_directories(local().parent_path());
        std::filesystem::copy(designedVariant(), local(), std::filesystem::copy_options::recursive);
    }
    std::filesystem::path download() { return syncWait(set::downloadVariant("fr", 1120, folder.path())); }
    bool logged(std::string const& text) const
    {
        auto const lines = logLines();
        return std::any_of(lines.begin(), lines.end(), [&](auto const& line) { return line.find(text) != line.npos; });
    }
};

TEST(NemotronMultilingualModelSet, LanguageFolders)
{
    struct Row {
        char const* name;
        char const* code;
        char const* folder;
    };
    // Matching goes by the first two letters regardless of case: "FR-ca" and "ptBR" both reach
    // "latin" whatever follows the prefix. A known language outside that group, an empty code and
    // the single letter "e" all fall to "multilingual".
    for (auto const& row : std::vector<Row> { { "english", "en", "latin" }, { "upper case French", "FR-ca", "latin" },
             { "Portuguese", "ptBR", "latin" }, { "German", "de", "latin" }, { "Japanese", "ja", "multilingual" },
             { "Chinese", "zh", "multilingual" }, { "empty", "", "multilingual" },
             { "one letter of a prefix", "e", "multilingual" } }) {
        EXPECT_EQ(set::languageDirectory(row.code), row.folder) << row.name;
    }
}

TEST(NemotronMultilingualModelSet, AStrayBlankIsFoundAndUnreadableFilesCountAsSound)
{
    lumora::test::TemporaryFolder const at;
    // Blank is id 16 here, so a "<blank>" entry at 16 is legitimate and one at another readable id
    // is a stray. The second file is cut off after its brace to be unparsable.
    write(at.path() / "metadata.json", R"({"vocab_size": 16, "blank_idx": 16})");
    write(at.path() / "bad-metadata.json", "{");
    struct Row {
        char const* name;
        char const* tokenizer;
        char const* metadata;
        bool corrupt;
    };
    // A sign is accepted, so "+3" and "-1" are ids other than 16 and count as strays. Keys such as
    // "x3", "3x" and "" are no numbers and are passed over, as is a twenty-digit id that overflows
    // 64 bits. One value that is not a string makes the whole file unreadable, so the stray at 3
    // beside it goes unreported.
    for (auto const& row :
        std::vector<Row> { { "blank at its own id", R"({"1": "a", "16": "<blank>"})", "metadata.json", false },
            { "a second blank", R"({"3": "<blank>", "16": "<blank>"})", "metadata.json", true },
            { "signed id", R"({"+3": "<blank>"})", "metadata.json", true },
            { "negative id", R"({"-1": "<blank>"})", "metadata.json", true },
            { "id not decimal", R"({"x3": "<blank>", "3x": "<blank>", "": "<blank>"})", "metadata.json", false },
            { "id past 64 bits", R"({"99999999999999999999": "<blank>"})", "metadata.json", false },
            { "not an object", R"(["<blank>"])", "metadata.json", false },
            { "a value not a string", R"({"3": "<blank>", "4": 4})", "metadata.json", false },
            { "malformed", R"({"3": "<blank>")", "metadata.json", false },
            { "malformed metadata", R"({"3": "<blank>"})", "bad-metadata.json", false },
            { "missing metadata", R"({"3": "<blank>"})", "none.json", false } }) {
        write(at.path() / "tokenizer.json", row.tokenizer);
        EXPECT_EQ(set::hasCorruptBlankEntry(at.path() / "tokenizer.json", at.path() / row.metadata), row.corrupt)
            << row.name;
    }
    // A tokenizer that does not exist is no corruption either; its absence is a matter for the
    // cache check.
    EXPECT_FALSE(set::hasCorruptBlankEntry(at.path() / "none", at.path() / "metadata.json"));
}

TEST_F(NemotronMultilingualModelSetTest, AMissingVariantIsDownloadedWithoutPackageSources)
{
    EXPECT_EQ(download(), local());
    EXPECT_TRUE(set::isCachedVariant(local()));
    EXPECT_FALSE(std::filesystem::exists(local() / "encoder.mlpackage"));
    EXPECT_TRUE(logged("Downloading multilingual variant latin/1120ms (.mlmodelc only)..."));

    // Loading from the downloaded folder proves more than the presence of files: the models open
    // and the JSON files parse.
    auto const shared = syncWait(set::preloadShared(local()));
    EXPECT_TRUE(shared.encoder && shared.decoder && shared.joint && shared.decoderJoint);
    // The variant carries just the encoder, decoder, joint and one fused model, so these optional
    // models stay null without the load failing.
    EXPECT_FALSE(shared.decoderJointArgmax || shared.decoderJointNoEncProj || shared.jointNoEncProjBatched);
    EXPECT_FALSE(shared.encoderIsStateful);
    EXPECT_EQ(shared.config.chunkMs, 1120);
    EXPECT_EQ(shared.config.blankIdx, 16);
    EXPECT_EQ(shared.tokenizer->rawToken(2), "▁cat");
}

// A folder counts as cached only with every file the loader reads; what is there is kept.
TEST_F(NemotronMultilingualModelSetTest, OnlyACompleteFolderIsCached)
{
    struct Row {
        char const* name;
        std::vector<char const*> removed;
        bool fetched;
    };
    // Either the fused model or the bare joint, beside the decoder, is enough to decode: removing
    // one leaves the folder complete, removing both does not. The encoder row keeps the model's
    // directory but takes its description out, so a check for the directory alone would wrongly
    // pass.
    for (auto const& row : std::vector<Row> { { "complete", {}, false },
             { "metadata only",
                 { "tokenizer.json", "encoder.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc",
                     "decoder_joint.mlmodelc" },
                 true },
             { "no tokenizer", { "tokenizer.json" }, true },
             { "an encoder without its description", { "encoder.mlmodelc/coremldata.bin" }, true },
             { "no decode path", { "decoder_joint.mlmodelc", "joint.mlmodelc" }, true },
             { "bare path alone", { "decoder_joint.mlmodelc" }, false } }) {
        // Clears what the previous row left, which cacheLocally() needs because its copy does not
        // overwrite.
        std::filesystem::remove_all(local());
        cacheLocally();
        for (auto const* name : row.removed) {
            std::filesystem::remove_all(local() / name);
        }
        // Taken just before the download, so growth in the count tells a fetch from a cache hit,
        // whatever earlier rows requested.
        auto const before = hub.requests().size();
        EXPECT_EQ(download(), local()) << row.name;
        EXPECT_EQ(hub.requests().size() > before, row.fetched) << row.name;
        EXPECT_TRUE(set::isCachedVariant(local())) << row.name;
    }
    EXPECT_TRUE(logged("Using cached multilingual variant at " + local().string()));
}

TEST_F(NemotronMultilingualModelSetTest, ACorruptCachedTokenizerIsFetchedAgainOrKept)
{
    auto const tokenizer = local() / "tokenizer.json";
    auto const backup = local() / "tokenizer.json.corrupt";
    // Ids 3 and 16 both claim "<blank>" while the metadata names 16, which makes the entry at 3
    // the stray that triggers the repair.
    auto const corrupt = std::string(R"({"1": "▁the", "3": "<blank>", "16": "<blank>"})");
    auto const original = test::readFile(designedVariant() / "tokenizer.json");

    cacheLocally();
    write(tokenizer, corrupt);
    EXPECT_EQ(download(), local());
    EXPECT_EQ(test::readFile(tokenizer), original);
    // The damaged file is set aside under this name during the repair, and a successful fetch must
    // not leave it behind.
    EXPECT_FALSE(std::filesystem::exists(backup));
    EXPECT_TRUE(logged("Repaired tokenizer.json for latin/1120ms"));

    write(tokenizer, corrupt);
    // With the hub out of reach the repair has to fall back: the damaged tokenizer is in its place
    // again, the backup name is free, and the download still returns the folder with a warning in
    // the log.
    ModelHub::setOfflineMode(true);
    EXPECT_EQ(download(), local());
    EXPECT_EQ(test::readFile(tokenizer), corrupt);
    EXPECT_FALSE(std::filesystem::exists(backup));
    EXPECT_TRUE(logged("Could not re-download tokenizer.json ("));
    EXPECT_TRUE(logged("has a corrupt duplicate '<blank>' entry"));

    // A backup that cannot be replaced stops the repair before anything moves.
    write(backup / "held", "x");
    EXPECT_THROW(download(), std::filesystem::filesystem_error);
    EXPECT_EQ(test::readFile(tokenizer), corrupt);
}

TEST_F(NemotronMultilingualModelSetTest, TheHostGateRefusesAfterTheDownloadAndPassesDownloadErrors)
{
    // The folder is complete, so the host is the only reason left to refuse it.
    set::setHostRunsInt8ModelsForTesting(false);
    auto const refused = test::thrownBy<ASRError>([&] { syncWait(set::preloadShared(designedVariant())); });
    EXPECT_EQ(refused.kind(), ASRError::Kind::unsupportedPlatform);
    EXPECT_NE(std::string(refused.what()).find(set::unsupportedHostMessage), std::string::npos);

    // The refusal comes after the fetch, so the variant is cached although the call throws.
    EXPECT_THROW(syncWait(set::downloadAndPreloadShared("fr", 1120, folder.path())), ASRError);
    EXPECT_TRUE(set::isCachedVariant(local()));

    // With no cache and no hub the download fails before the host is asked, so the caller sees the
    // download's own error type even though the host is still set to refuse.
    std::filesystem::remove_all(folder.path() / folderName(Repo::nemotronMultilingual));
    ModelHub::setOfflineMode(true);
    EXPECT_THROW(syncWait(set::downloadAndPreloadShared("fr", 1120, folder.path())), DownloadError);
}

TEST_F(NemotronMultilingualModelSetTest, AConfigurationNoRecogniserCouldUseIsRefusedByFieldAndValue)
{
    struct Row {
        char const* name;
        std::function<void(NemotronMultilingualStreamingConfig&)> change;
        char const* says;
    };
    // The bounds are tested one step outside: 2^31 is 2147483648, one above the largest 32-bit
    // value, and -2147483649 is one below the smallest. The cache row gives 122 because the
    // default window has 121 frames.
    for (auto const& row : std::vector<Row> {
             { "blank past 32 bits", [](auto& c) { c.blankIdx = std::int64_t { 1 } << 31; }, "blankIdx = 2147483648" },
             { "prompt below 32 bits", [](auto& c) { c.defaultPromptId = -(std::int64_t { 1 } << 31) - 1; },
                 "defaultPromptId = -2147483649" },
             { "a language's prompt past 32 bits", [](auto& c) { c.promptDictionary["de"] = std::int64_t { 1 } << 31; },
                 "promptDictionary[de] = 2147483648" },
             { "a tag past 32 bits", [](auto& c) { c.langTagTokenIds.insert(std::int64_t { 1 } << 32); },
                 "langTagTokenIds = 4294967296" },
             { "no chunk frames", [](auto& c) { c.chunkMelFrames = 0; }, "chunkMelFrames = 0" },
             { "pre-encode cache past the window", [](auto& c) { c.preEncodeCache = c.totalMelFrames + 1; },
                 "preEncodeCache = 122" },
             { "a zero in a cache",
                 [](auto& c) {
                     c.cacheChannelShape = { 1, 0, 56, 1024 };
                 },
                 "cacheChannelShape = [1, 0, 56, 1024]" },
             { "a cache past 2^28 elements",
                 [](auto& c) {
                     // 2^15 times 2^14 is 2^29 elements, twice the limit, though each dimension is
                     // harmless alone. The check therefore has to look at the product.
                     c.cacheTimeShape = { 1, 1 << 15, 1 << 14 };
                 },
                 "cacheTimeShape = [1, 32768, 16384]" },
             { "no decoder layers", [](auto& c) { c.decoderLayers = 0; }, "decoder state = [0, 1, 640]" } }) {
        // A new default configuration for each row, accepted before the change, so the refusal can
        // only come from the one altered field.
        NemotronMultilingualStreamingConfig config;
        EXPECT_NO_THROW(set::validateForAdoption(config));
        row.change(config);
        auto const refused = test::thrownBy<ASRError>([&] { set::validateForAdoption(config); });
        EXPECT_NE(std::string(refused.what()).find(row.says), std::string::npos) << row.name << ": " << refused.what();
    }

    // The metadata and models are altered below, so this works on a private copy and leaves the
    // shared variant intact.
    lumora::test::TemporaryFolder const copy;
    std::filesystem::copy(designedVariant(), copy.path(), std::filesystem::copy_options::recursive);
    // 4294967296 is 2^32, which would become 0 if cut to 32 bits. The load has to run the same
    // validation on values read from disk.
    write(copy.path() / "metadata.json", R"({"blank_idx": 4294967296, "vocab_size": 16})");
    EXPECT_THROW(syncWait(set::preloadShared(copy.path())), ASRError);
    std::filesystem::remove_all(copy.path() / "decoder_joint.mlmodelc");
    std::filesystem::remove_all(copy.path() / "joint.mlmodelc");
    // The metadata is valid again, so what stops this load is that neither joint model is left to
    // decode with; that has its own error type.
    write(copy.path() / "metadata.json", R"({"blank_idx": 16, "vocab_size": 16})");
    EXPECT_THROW(syncWait(set::preloadShared(copy.path())), AsrModelsError);
}

TEST(NemotronMultilingualModelSet, OutputsOfAFixedShapeThatAreNoStateGetABacking)
{
    EXPECT_FALSE(set::makeOutputBackingOptions(nullptr));
    auto const folder = NemotronTestModels::shared().modelFolder(NemotronChunkSize::ms1120);
    // The decoder also returns its recurrent states, which are left out: only "decoder_out" gets a
    // backing, in the shape the model declares.
    auto const decoder = set::makeOutputBackingOptions(MLModel::load(folder / "decoder.mlmodelc"));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->outputBackings.size(), 1U);
    ASSERT_TRUE(decoder->outputBackings.contains("decoder_out"));
    EXPECT_EQ(decoder->outputBackings.at("decoder_out")->shape(), (std::vector<std::int64_t> { 1, 32, 1 }));

    MLModelDescription description;
    // Each entry tests one rule: "logits" allows two shapes, "frames" has an open dimension of -1,
    // and "h_out" and "mel_cache_out" are fixed but carry state. Only "token_id" qualifies, since
    // its one listed shape equals its default.
    description.outputs = { { "logits", MLMultiArrayDataType::float16, { 1, 8 }, { { 1, 1 }, { 1, 16 } } },
        { "token_id", MLMultiArrayDataType::int32, { 1 }, { { 1, 1 } } },
        { "frames", MLMultiArrayDataType::float32, { 1, -1 }, {} },
        { "h_out", MLMultiArrayDataType::float32, { 2 }, {} },
        { "mel_cache_out", MLMultiArrayDataType::float32, { 2 }, {} } };
    // Only the description is examined here, so the prediction callback can return null.
    auto const scripted = set::makeOutputBackingOptions(
        MLModel::scriptedForTesting(description, [](auto const&, auto const&, auto) { return nullptr; }));
    ASSERT_TRUE(scripted);
    EXPECT_EQ(scripted->outputBackings.size(), 1U);
    ASSERT_TRUE(scripted->outputBackings.contains("token_id"));
    EXPECT_EQ(scripted->outputBackings.at("token_id")->dataType(), MLMultiArrayDataType::int32);

    // Index 1 is "token_id", the one output that qualified. Without it the result is no options at
    // all, not options with an empty map.
    description.outputs.erase(description.outputs.begin() + 1);
    EXPECT_FALSE(set::makeOutputBackingOptions(
        MLModel::scriptedForTesting(description, [](auto const&, auto const&, auto) { return nullptr; })));
}

} // namespace
} // namespace velquor
