// A 256 MB model file from the loopback hub (TLS on 127.0.0.1) to disk: the engine's resumable download beside the curl
// command-line tool fetching the same address in the same run. The engine's row reports its share of curl's
// throughput as "of_curl" (the goal is 0.8 or more).
#include <benchmark/benchmark.h>

#include "CurlBaseline.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/FileDownload.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "runtime/SyncWait.hpp"
#include "support/LoopbackHub.hpp"
#include "support/TemporaryFolder.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t fileBytes = 256u * 1024 * 1024;
constexpr char const* repo = "velquor/bench";
constexpr char const* filePath = "Encoder.mlmodelc/weight.bin";

struct Setting {
    lumora::test::LoopbackHub hub;
    lumora::test::TemporaryFolder folder { "velquor-bench" };
    double curlBytesPerSecond = 0;

    Setting()
    {
        hub.addFile(repo, filePath, lumora::test::LoopbackHub::binaryContent(fileBytes));
        velquor::ModelRegistry::setBaseURL(hub.baseURL());
        velquor::ModelHub::setSessionConfiguration(hub.clientConfiguration());
    }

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
        { lumora::test::LoopbackHub::host, setting.hub.server().port(), setting.hub.authority().caCertificateFile(),
            setting.hub.fileURL(repo, filePath), setting.folder / "curl.bin" },
        fileBytes);
}

void engineDownload(benchmark::State& state)
{
    auto& setting = Setting::shared();
    auto const destination = setting.folder / "engine" / filePath;
    double seconds = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        auto outcome = lumora::syncWait(velquor::DownloadUtils::downloadFile(
            filePath, static_cast<std::int64_t>(fileBytes), repo, destination, true));
        if (outcome != velquor::FileDownloadOutcome::downloaded) {
            state.SkipWithError("not downloaded");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        fs::remove(destination);
        state.ResumeTiming();
    }
    lumora::bench::reportShareOfCurl(state, fileBytes, seconds, setting.curlBytesPerSecond);
}

// curl first, so that the engine's row can compare with it.
BENCHMARK(curlTool)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(engineDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
