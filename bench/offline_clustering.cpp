// The offline diarizer's clustering over an hour of speaker embeddings (1,800 analysis windows x 3 speaker slots =
// 5,400), on planted speakers and on unstructured points (the worst case: every merge re-searches), beside the
// references doing the same work in the same run on the same data (bench/offline_clustering.py, /usr/bin/python3 on
// one thread, CPU time):
// - agglomerative clustering with centroid linkage beside scipy's linkage(points, "centroid"). "of_scipy" is scipy's
//   best time over ours (the goal is 1 / 1.5 or more); "peak_MiB" the resident high-water mark the clustering adds,
//   beside "table_MiB", what an n x n table of doubles would take; "height_mismatches" the merge heights that differ
//   from scipy's by more than 1e-9.
// - the VBx iterations beside the numpy transcription, 20 iterations run to the end (tolerance 1e-300), on the
//   agglomerative labels of the planted set and on 50 random labels. "of_numpy" is numpy's best time over ours (the
//   goal is 1 or more: not slower).
#include "ProcessStatus.hpp"
#include "engine/diarization/offline/AHCClustering.hpp"
#include "engine/diarization/offline/FastclusterCentroidLinkage.h"
#include "engine/diarization/offline/VBxClustering.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t embeddings = 5400;
constexpr std::size_t embeddingDimension = 256;
constexpr std::size_t rhoDimension = 128;
constexpr std::int64_t vbxIterations = 20;

using Points = std::vector<std::vector<double>>;

// `speakers` random directions with Gaussian noise per coordinate, interleaved (0 speakers: unstructured points).
Points plantedPoints(std::size_t speakers, std::size_t count, std::size_t dimension, double noise, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Points centres(std::max<std::size_t>(speakers, 1), std::vector<double>(dimension, 0.0));
    if (speakers > 0) {
        for (auto& centre : centres) {
            for (auto& x : centre) {
                x = normal(random);
            }
        }
    }
    Points points(count, std::vector<double>(dimension));
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t d = 0; d < dimension; ++d) {
            points[i][d] = centres[i % centres.size()][d] + noise * normal(random);
        }
    }
    return points;
}

template <typename T>
void writeRaw(fs::path const& path, std::vector<T> const& values)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char const*>(values.data()), std::streamsize(values.size() * sizeof(T)));
}

// Runs the reference script and returns the lines it printed.
std::vector<std::string> runReference(std::string const& arguments)
{
    auto const script = fs::path(LUMORA_SOURCE_DIR) / "bench/offline_clustering.py";
    std::string const command
        = "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 /usr/bin/python3 '" + script.string() + "' " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::vector<std::string> lines;
    char line[128] = {};
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        lines.emplace_back(line);
    }
    if (::pclose(pipe) != 0 || lines.empty()) {
        throw std::runtime_error("reference run failed: " + command);
    }
    return lines;
}

struct Workload {
    std::string name;
    fs::path folder;
    Points points; // the embeddings
    std::vector<double> unit; // their unit rows, row-major
    Points features; // rho-like features
    std::vector<std::int64_t> labels; // the VBx warm start
    std::int64_t clusters = 0;
    std::vector<double> psi;

    Workload(std::string named, std::size_t speakers, double noise, std::uint32_t seed)
        : name(std::move(named))
        , folder(fs::temp_directory_path() / ("velquor-clustering-bench-" + name + "-" + std::to_string(::getpid())))
        , points(plantedPoints(speakers, embeddings, embeddingDimension, noise, seed))
        , unit(velquor::AHCClustering::normalizedMatrix(points, embeddingDimension))
        , features(plantedPoints(speakers, embeddings, rhoDimension, noise * 3, seed + 1))
    {
        fs::create_directories(folder);
        writeRaw(folder / "points.raw", unit);
        if (speakers > 0) {
            labels = ahc().cluster(points, 0.6);
        } else {
            std::mt19937 random(seed + 2);
            std::uniform_int_distribution<std::int64_t> pick(0, 49);
            for (std::size_t i = 0; i < embeddings; ++i) {
                labels.push_back(pick(random));
            }
        }
        clusters = *std::max_element(labels.begin(), labels.end()) + 1;
        for (std::size_t d = 0; d < rhoDimension; ++d) {
            psi.push_back(8.0 * std::pow(0.5 / 8.0, double(d) / double(rhoDimension - 1)));
        }
        writeRaw(folder / "features.raw", flatFeatures());
        writeRaw(folder / "labels.raw", labels);
        writeRaw(folder / "psi.raw", psi);
    }
    ~Workload()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static velquor::AHCClustering ahc()
    {
        return { velquor::AppLogger("OfflineAHC"), lumora::Signposter("com.velquor.diarization", "PointsOfInterest") };
    }

    std::vector<double> flatFeatures() const
    {
        std::vector<double> flat;
        for (auto const& row : features) {
            flat.insert(flat.end(), row.begin(), row.end());
        }
        return flat;
    }

    std::vector<double> oneHot() const
    {
        std::vector<double> gamma(embeddings * std::size_t(clusters), 0.0);
        for (std::size_t i = 0; i < embeddings; ++i) {
            gamma[i * std::size_t(clusters) + std::size_t(labels[i])] = 1.0;
        }
        return gamma;
    }

    static Workload& planted()
    {
        static Workload workload("planted", 12, 0.6, 5);
        return workload;
    }
    static Workload& unstructured()
    {
        static Workload workload("unstructured", 0, 1.0, 6);
        return workload;
    }
};

void runAHC(benchmark::State& state, Workload& workload)
{
    // The engine's linkage first, for the height comparison; then scipy's best of three.
    std::vector<double> linkage(4 * (embeddings - 1));
    fastcluster_compute_centroid_linkage(
        workload.unit.data(), embeddings, embeddingDimension, linkage.data(), linkage.size());
    writeRaw(workload.folder / "linkage.raw", linkage);
    auto const reference = runReference("ahc '" + workload.folder.string() + "' " + std::to_string(embeddings) + " "
        + std::to_string(embeddingDimension) + " 3");
    auto const scipySeconds = std::stod(reference.at(0));
    auto const ahc = Workload::ahc();
    std::int64_t peak = 0;
    for (auto _ : state) {
        lumora::bench::resetPeakResident();
        auto const before = lumora::bench::statusKilobytes("VmRSS");
        auto labels = ahc.cluster(workload.points, 0.6);
        benchmark::DoNotOptimize(labels.data());
        peak = std::max(peak, lumora::bench::statusKilobytes("VmHWM") - before);
    }
    state.counters["of_scipy"]
        = benchmark::Counter(scipySeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = double(peak) / 1024.0;
    state.counters["table_MiB"] = double(embeddings * embeddings * sizeof(double)) / (1024.0 * 1024.0);
    state.counters["height_mismatches"] = std::stod(reference.at(1));
}

void runVBx(benchmark::State& state, Workload& workload)
{
    auto const reference = runReference("vbx '" + workload.folder.string() + "' " + std::to_string(embeddings) + " "
        + std::to_string(rhoDimension) + " " + std::to_string(workload.clusters) + " " + std::to_string(vbxIterations)
        + " 3");
    auto const numpySeconds = std::stod(reference.at(0));
    auto const flat = workload.flatFeatures();
    auto const gamma = workload.oneHot();
    for (auto _ : state) {
        auto result = velquor::VBxClustering::runVBx(flat, std::int64_t(embeddings), std::int64_t(rhoDimension),
            workload.psi, gamma, workload.clusters, 1e-300, 0.07, 0.8, 7.0, vbxIterations);
        benchmark::DoNotOptimize(result.gamma.data());
    }
    state.counters["of_numpy"]
        = benchmark::Counter(numpySeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["clusters"] = double(workload.clusters);
}

void BM_AHCPlantedSpeakers(benchmark::State& state) { runAHC(state, Workload::planted()); }
void BM_AHCUnstructured(benchmark::State& state) { runAHC(state, Workload::unstructured()); }
void BM_VBxPlantedSpeakers(benchmark::State& state) { runVBx(state, Workload::planted()); }
void BM_VBxFiftyRandomClusters(benchmark::State& state) { runVBx(state, Workload::unstructured()); }

BENCHMARK(BM_AHCPlantedSpeakers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AHCUnstructured)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VBxPlantedSpeakers)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_VBxFiftyRandomClusters)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
