#pragma once

// curl fetching one file over the loopback TLS peer of a benchmark, as the baseline a download is measured against.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumora::bench {

struct CurlFetch {
    std::string host;
    int port = 0;
    std::filesystem::path caCertificate;
    std::string url;
    std::filesystem::path output;
};

inline std::string quoted(std::string const& text) { return "'" + text + "'"; }

// Times curl alone, removing its output between runs; answers bytes per second, or 0 when curl failed.
inline double timeCurl(benchmark::State& state, CurlFetch const& fetch, std::uint64_t fileBytes)
{
    auto const connectTo = fetch.host + ":443:127.0.0.1:" + std::to_string(fetch.port);
    auto const command = "curl --silent --show-error --fail --noproxy '*' --cacert "
        + quoted(fetch.caCertificate.string()) + " --connect-to " + quoted(connectTo) + " -o "
        + quoted(fetch.output.string()) + " " + quoted(fetch.url);
    double seconds = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return 0;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        std::filesystem::remove(fetch.output);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
    return static_cast<double>(state.iterations() * fileBytes) / seconds;
}

// Reports a run's throughput beside curl's as "of_curl", once curl's row has run.
inline void reportShareOfCurl(
    benchmark::State& state, std::uint64_t fileBytes, double seconds, double curlBytesPerSecond)
{
    auto const bytesPerSecond = static_cast<double>(state.iterations() * fileBytes) / seconds;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
    if (curlBytesPerSecond > 0) {
        state.counters["of_curl"] = bytesPerSecond / curlBytesPerSecond;
    }
}

} // namespace lumora::bench
