// Installing local Whisper with a 256 MB model from the loopback backend (TLS on 127.0.0.1): the manager's whole
// install (signed manifest, runtime and model downloads hashed as they arrive, promotion and the full check that reads
// both files again) beside the curl command-line tool fetching the same model address in the same run. The install's
// row reports its share of curl's throughput as "of_curl" (the goal is 0.7 or more).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CurlBaseline.hpp"
#include "platform/crypto/Sha256.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/FakeBackend.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestCertificateAuthority.hpp"
#include "support/WhisperManifestSigner.hpp"

namespace {

namespace fs = std::filesystem;
using lumora::LocalWhisperModelManager;

// Keep this a multiple of the 1 MiB block used in Setting(): the loop there drops any remainder,
// while both benchmarks pass this figure on as the model's size.
constexpr std::size_t modelBytes = 256u * 1024 * 1024;

// The hash and size come from the file on disk, so it must be fully written and closed before this
// call. Reading by 1 MiB chunks keeps the whole model out of memory.
nlohmann::json artifact(std::string url, fs::path const& file)
{
    lumora::crypto::Sha256 digest;
    std::ifstream in(file, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    // A read that meets the end of the file fails but may still have delivered bytes, hence the
    // gcount() test. A 2.5 MiB file gives two full chunks and a half one, then a read of 0 bytes
    // ends the loop.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        digest.update(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
    }
    return { { "url", std::move(url) }, { "sha256", lumora::crypto::lowerCaseHex(digest.finish()) },
        { "size", static_cast<std::int64_t>(fs::file_size(file)) } };
}

// The order of the members matters: backend is built from authority and main from clock, and
// manager, which is given main and pool, is destroyed before them.
struct Setting {
    lumora::test::TestCertificateAuthority authority = lumora::test::TestCertificateAuthority::create();
    lumora::test::FakeBackend backend { authority };
    lumora::test::WhisperManifestSigner signer;
    lumora::test::TemporaryFolder folder { "lumora-bench-asr" };
    lumora::ManualClock clock;
    lumora::MainExecutor main { clock };
    lumora::ThreadPool pool { 2 };
    std::unique_ptr<LocalWhisperModelManager> manager;
    // Stays 0 until curlTool has run, for instance when a filter leaves that benchmark out.
    double curlBytesPerSecond = 0;

    Setting()
    {
        auto const runtime = folder.path() / "runtime";
        auto const model = folder.path() / "model";
        fs::copy_file(LUMORA_FAKE_WHISPER_RUNTIME, runtime);
        {
            // The inner scope closes the stream before artifact() reads the file; otherwise bytes
            // still in its buffer could be missing from the hash and the size.
            std::ofstream out(model, std::ios::binary);
            std::vector<char> block(1 << 20);
            for (std::size_t i = 0; i < modelBytes / block.size(); ++i) {
                for (std::size_t j = 0; j < block.size(); j += 64) {
                    // Changes one byte in 64, which is cheap yet makes the blocks differ: byte 0
                    // of block i holds i, from 0 to 255 over the 256 blocks.
                    block[j] = static_cast<char>(i + j);
                }
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        backend.serveASRArtifact("runtime", runtime);
        backend.serveASRArtifact("model", model);
        nlohmann::json const manifest { { "version", 1 }, { "model_id", "bench" }, { "variant", "balanced" },
            { "locales", { "*" } }, { "runtime", artifact(backend.asrArtifactURL("runtime"), runtime) },
            { "model", artifact(backend.asrArtifactURL("model"), model) } };
        backend.setASRManifest(signer.envelope(manifest));
        backend.start();
        // The key comes from the signer that signed the envelope above. The lambdas keep this, so
        // the Setting must stay at its address, as the static in shared() does.
        LocalWhisperModelManager::Providers providers { [this] { return std::optional(signer.publicKey()); },
            [this] { return std::optional(backend.baseURL()); },
            [] { return std::optional<std::string>("BENCH12345"); } };
        manager = std::make_unique<LocalWhisperModelManager>(folder.path() / "ASR",
            lumora::net::HttpClient::create(backend.server().clientConfiguration()), std::move(providers), main, pool);
    }

    // Built on the first call, which both benchmarks make ahead of their timing. Sharing it gives
    // them the same served file and carries curl's rate from one to the other.
    static Setting& shared()
    {
        static Setting setting;
        return setting;
    }
};

void curlTool(benchmark::State& state)
{
    auto& setting = Setting::shared();
    setting.curlBytesPerSecond = lumora::bench::timeCurl(state,
        { lumora::test::FakeBackend::host, setting.backend.server().port(), setting.authority.caCertificateFile(),
            setting.backend.asrArtifactURL("model"), setting.folder.path() / "curl.bin" },
        modelBytes);
}

void whisperInstall(benchmark::State& state)
{
    auto& setting = Setting::shared();
    // Summed over all the iterations, whereas modelBytes is the size of a single install.
    double seconds = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        auto const installed = lumora::syncWait(
            setting.main, setting.manager->install("fr-FR", lumora::LocalWhisperModelVariant::balanced));
        // Read before the removal below, so that the share of curl counts the install alone.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(installed.modelIdentity);
        state.PauseTiming();
        // Each iteration must start with nothing installed; the pause keeps the removal out of the
        // reported time.
        setting.manager->removeInstallation();
        state.ResumeTiming();
    }
    lumora::bench::reportShareOfCurl(state, modelBytes, seconds, setting.curlBytesPerSecond);
}

// curl first, so that the install's row can compare with it.
BENCHMARK(curlTool)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// Real time, because the work spreads over other threads and waits on the network, which the
// calling thread's CPU time would miss.
BENCHMARK(whisperInstall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
