// Log-mel features of 30 s of 16 kHz audio in the engine's standard configuration, beside numpy computing the same
// features in the same run (bench/mel_features.py, vectorised over frames, run with /usr/bin/python3 on one thread, as
// the engine runs). The engine's row reports "of_numpy": numpy's best CPU time over the engine's (the goal is 1 or
// more: not slower), and "max_abs_diff": the largest difference between the two results, so that both rows compute
// the same thing.
#include "engine/foundation/AudioMelSpectrogram.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t samples30s = 30 * 16000;

struct Setting {
    fs::path folder = fs::temp_directory_path() / ("velquor-mel-bench-" + std::to_string(::getpid()));
    std::vector<float> signal = speechLike();
    std::vector<float> numpyFeatures;

    Setting()
    {
        fs::create_directories(folder);
        std::ofstream(folder / "signal.raw", std::ios::binary)
            .write(reinterpret_cast<char const*>(signal.data()), std::streamsize(signal.size() * sizeof(float)));
    }
    ~Setting()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A few drifting tones over noise, at speech levels.
    static std::vector<float> speechLike()
    {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0F, 0.02F);
        std::vector<float> samples(samples30s);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            double const t = double(i) / 16000;
            double const pi = std::numbers::pi;
            samples[i] = float(0.2 * std::sin(2 * pi * (180 + 40 * std::sin(t)) * t)
                             + 0.1 * std::sin(2 * pi * 1250 * t) * std::sin(2 * pi * 3 * t))
                + noise(random);
        }
        return samples;
    }

    // Runs the numpy script and returns its best time of `repeats` runs, in seconds.
    double runNumpy(int repeats)
    {
        auto const script = fs::path(LUMORA_SOURCE_DIR) / "bench/mel_features.py";
        std::string const command = "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 /usr/bin/python3 '" + script.string()
            + "' '" + (folder / "signal.raw").string() + "' '" + (folder / "numpy.raw").string() + "' "
            + std::to_string(repeats);
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            throw std::runtime_error("cannot run " + command);
        }
        char line[64] = {};
        bool const read = std::fgets(line, sizeof line, pipe) != nullptr;
        if (::pclose(pipe) != 0 || !read) {
            throw std::runtime_error("numpy run failed: " + command);
        }
        std::ifstream output(folder / "numpy.raw", std::ios::binary | std::ios::ate);
        numpyFeatures.resize(std::size_t(output.tellg()) / sizeof(float));
        output.seekg(0);
        output.read(
            reinterpret_cast<char*>(numpyFeatures.data()), std::streamsize(numpyFeatures.size() * sizeof(float)));
        return std::stod(line);
    }

    double numpySeconds()
    {
        static double const seconds = runNumpy(5);
        return seconds;
    }

    static Setting& shared()
    {
        static Setting setting;
        return setting;
    }
};

void BM_EngineMelFeatures30s(benchmark::State& state)
{
    auto& setting = Setting::shared();
    double const numpySeconds = setting.numpySeconds();
    velquor::AudioMelSpectrogram mel;
    velquor::AudioMelSpectrogram::FlatResult result;
    for (auto _ : state) {
        result = mel.computeFlat(setting.signal);
        benchmark::DoNotOptimize(result.mel.data());
    }
    // numpy's seconds over the engine's, both CPU time of one thread: a busy machine slows both alike.
    state.counters["of_numpy"]
        = benchmark::Counter(numpySeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    float difference = std::numeric_limits<float>::infinity();
    if (setting.numpyFeatures.size() == result.mel.size()) {
        difference = 0;
        for (std::size_t i = 0; i < result.mel.size(); ++i) {
            difference = std::max(difference, std::abs(result.mel[i] - setting.numpyFeatures[i]));
        }
    }
    state.counters["max_abs_diff"] = difference;
}

// numpy's own best CPU time of three runs for the features (its start-up and the file transfer are not counted).
void BM_NumpyMelFeatures30s(benchmark::State& state)
{
    auto& setting = Setting::shared();
    for (auto _ : state) {
        state.SetIterationTime(setting.runNumpy(3));
    }
}

BENCHMARK(BM_EngineMelFeatures30s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumpyMelFeatures30s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
