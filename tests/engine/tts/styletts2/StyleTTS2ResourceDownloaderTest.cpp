/*
 * Checks when the StyleTTS2 downloader contacts the hub, where files land and how failures are
 * reported. Each test arranges the models folder and the hub's replies, runs one or more ensure
 * calls, then looks at the returned folder, the files on disk, the recorded requests and the log.
 * Assets already on disk must cause no further requests, while a failed fetch must surface as a
 * downloadFailed error whose subject describes it.
 */
#include "engine/tts/styletts2/StyleTTS2ResourceDownloader.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/tts/styletts2/StyleTTS2Error.hpp"
#include "engine/tts/styletts2/StyleTTS2HubFixture.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace velquor::test {
namespace {

namespace fs = std::filesystem;
using Downloader = StyleTTS2ResourceDownloader;

// Matches part of a path, because request paths carry the repository prefix and the file inside
// the bundle.
bool anyContains(std::vector<std::string> const& paths, std::string const& part)
{
    return std::any_of(paths.begin(), paths.end(), [&](auto const& path) { return path.find(part) != path.npos; });
}

class StyleTTS2ResourceDownloaderTest : public StyleTTS2HubTest { };

TEST_F(StyleTTS2ResourceDownloaderTest, PresentModelsNeedNoRequest)
{
    // Bundles for which the filter returns true are installed. "bert_fp16_t64.mlmodelc" contains
    // "_t" and is skipped; "text_encoder_fp16.mlmodelc" does not and is kept.
    StyleTTS2TestModels::shared().install(repoFolder(), [](std::string const& name) {
        return name.find("_t") == std::string::npos; // the eight stages, no bucket
    });
    EXPECT_EQ(lumora::syncWait(Downloader::ensureDefaultModels(modelsRoot())), repoFolder());
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(logged("StyleTTS2 default models found in cache at " + repoFolder().string()));
}

TEST_F(StyleTTS2ResourceDownloaderTest, OneMissingStageFetchesTheRepositoryIntoTheRoot)
{
    installAll();
    // Removing a single bundle is enough to make the default set incomplete.
    fs::remove_all(repoFolder() / "decoder_pre_fp16.mlmodelc");
    EXPECT_EQ(lumora::syncWait(Downloader::ensureDefaultModels(modelsRoot())), repoFolder());
    EXPECT_TRUE(fs::exists(repoFolder() / "decoder_pre_fp16.mlmodelc" / "model.onnx"));
    EXPECT_TRUE(logged("Downloading StyleTTS2 LibriTTS models (iteration_3) from HuggingFace\u2026"));
    auto const files = fileRequests();
    EXPECT_TRUE(anyContains(files, "iteration_3/compiled/decoder_pre_fp16.mlmodelc/"));
    EXPECT_FALSE(anyContains(files, "_t64")) << "buckets are not part of the required set";
}

TEST_F(StyleTTS2ResourceDownloaderTest, WithoutADirectoryTheCacheFolderGetsItsModelsFolder)
{
    auto const root = folder.path() / "cache" / "velquor" / "Models";
    // The folder must not exist beforehand, or the check that the call created it would prove
    // nothing.
    ASSERT_FALSE(fs::exists(root));
    EXPECT_EQ(lumora::syncWait(Downloader::ensureDefaultModels()), root / "styletts2");
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::exists(root / "styletts2" / "text_encoder_fp16.mlmodelc" / "coremldata.bin"));
}

TEST_F(StyleTTS2ResourceDownloaderTest, AFailedRepositoryDownloadIsADownloadError)
{
    // The listing of the default models fails with status 500. Nothing is installed in this test,
    // so the call cannot avoid that request.
    hub.queueReply(std::string("/api/models/") + remotePath(Repo::styletts2) + "/tree/main/iteration_3/compiled",
        lumora::test::HubReply { 500, {}, "", "text/plain" });
    auto const error
        = thrownBy<StyleTTS2Error>([&] { lumora::syncWait(Downloader::ensureDefaultModels(modelsRoot())); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::downloadFailed);
    EXPECT_FALSE(error.subject().empty());
}

TEST_F(StyleTTS2ResourceDownloaderTest, BucketsFetchOnlyTheirMissingBundles)
{
    installAll();
    fs::remove_all(repoFolder() / "bert_fp16_t128.mlmodelc");
    // Takes the repository folder itself, while ensureDefaultModels takes the models root above
    // it.
    lumora::syncWait(Downloader::ensureBucket(128, repoFolder()));
    // A bucket consists of a BERT and a sampler bundle. Only the BERT was removed, so the count is
    // 1 and the sampler is not requested.
    EXPECT_TRUE(logged("Fetching StyleTTS2 bucket T=128 (1 bundles)"));
    EXPECT_TRUE(fs::exists(repoFolder() / "bert_fp16_t128.mlmodelc" / "model.onnx"));
    auto const files = fileRequests();
    EXPECT_TRUE(anyContains(files, "/bert_fp16_t128.mlmodelc/"));
    EXPECT_FALSE(anyContains(files, "fused_diffusion_sampler_fp16_t128"));

    // Cleared so that the next check sees only the second call.
    sink->clear();
    lumora::syncWait(Downloader::ensureBucket(128, repoFolder()));
    EXPECT_TRUE(logLines().empty()) << "a present bucket is silent";

    // Only exact bucket sizes are accepted: 100 is not rounded up to 128, so a caller must resolve
    // the bucket first.
    auto const odd = thrownBy<StyleTTS2Error>([&] { lumora::syncWait(Downloader::ensureBucket(100, repoFolder())); });
    EXPECT_EQ(odd.kind(), StyleTTS2Error::Kind::noBucketAvailable);
    EXPECT_EQ(odd.tokenCount(), 100);
}

// Both bundles are missing, so the log counts 2, but the error names the BERT, whose listing is
// the one that fails.
TEST_F(StyleTTS2ResourceDownloaderTest, AFailedBundleNamesTheBucketAndTheBundle)
{
    installAll();
    fs::remove_all(repoFolder() / "bert_fp16_t64.mlmodelc");
    fs::remove_all(repoFolder() / "fused_diffusion_sampler_fp16_t64.mlmodelc");
    // Bucket bundles are listed directly under the repository's main tree, not under
    // iteration_3/compiled like the default stages.
    hub.queueReply(std::string("/api/models/") + remotePath(Repo::styletts2) + "/tree/main/bert_fp16_t64.mlmodelc",
        lumora::test::HubReply { 500, {}, "", "text/plain" });
    auto const error = thrownBy<StyleTTS2Error>([&] { lumora::syncWait(Downloader::ensureBucket(64, repoFolder())); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::downloadFailed);
    // Only the start is compared; the text after the dash gives the cause.
    EXPECT_TRUE(error.subject().starts_with("bucket T=64 bundle bert_fp16_t64.mlmodelc \u2014 ")) << error.subject();
    EXPECT_TRUE(logged("Fetching StyleTTS2 bucket T=64 (2 bundles)"));
}

TEST_F(StyleTTS2ResourceDownloaderTest, TheLexiconLandsInTheDefaultKokoroFolder)
{
    // The hub does not have the file yet, so the first call must fail and name it.
    auto const missing = thrownBy<StyleTTS2Error>([] { lumora::syncWait(Downloader::ensureLexiconCache()); });
    EXPECT_EQ(missing.kind(), StyleTTS2Error::Kind::downloadFailed);
    EXPECT_TRUE(missing.subject().starts_with("us_lexicon_cache.json: ")) << missing.subject();

    hub.addFile(remotePath(Repo::kokoro), "us_lexicon_cache.json", "{\"hello\": \"h\u0259\u02C8lo\u028A\"}");
    auto const kokoro = folder.path() / "cache" / "velquor" / "Models" / "kokoro";
    // The earlier failure is not remembered: once the hub has the file, the same call succeeds.
    EXPECT_EQ(lumora::syncWait(Downloader::ensureLexiconCache()), kokoro);
    EXPECT_EQ(readFile(kokoro / "us_lexicon_cache.json"), "{\"hello\": \"h\u0259\u02C8lo\u028A\"}");
    // Taken after the successful fetch, so an unchanged count shows that the next call used the
    // file on disk.
    auto const requests = hub.requests().size();
    EXPECT_EQ(lumora::syncWait(Downloader::ensureLexiconCache()), kokoro);
    EXPECT_EQ(hub.requests().size(), requests) << "a present lexicon is not fetched again";
}

// Empty bundle folders and an empty JSON object are enough here: the check looks at whether the
// assets exist, not at what they contain.
TEST_F(StyleTTS2ResourceDownloaderTest, PresentG2PAssetsAreSilent)
{
    auto const kokoro = modelsRoot() / "kokoro";
    for (auto const* name : { "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc" }) {
        fs::create_directories(kokoro / name);
    }
    writeFile(kokoro / "g2p_vocab.json", "{}");
    lumora::syncWait(Downloader::ensureG2PAssets(modelsRoot()));
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(logLines().empty());
}

} // namespace
} // namespace velquor::test
