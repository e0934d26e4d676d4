// The speaker database at realistic sizes. `assignSpeaker` among 10,000 stored speakers, for a voice that matches none
// (every distance computed, nothing created: the worst case) and one that matches a speaker and updates it (typical),
// beside a bare loop of the same 10,000 dot products of 256 floats over one contiguous table (the reference), and the
// manager's distance over that table (what the database's layout costs). The goal: the assignment within 1.5 times
// the bare loop. And the diarization error rate of 8 speakers at 10 ms frames over 1 and 2 hours of turns: the "hours"
// rate shows whether the cost per hour stays flat (2 h within 2.2 times 1 h).
// Measured with 5 to 9 repetitions while eight other builds ran (load average 33 to 40 on 15 cores): the bare loop
// 1.3 to 1.6 ms, the distance over the table 0.6 to 0.8 ms, the assignment 1.0 to 1.2 ms unmatched and 0.8 to 1.4 ms
// matched (0.6 to 1.05 times the bare loop); the error rate 2.0 to 2.1 times as long for 2 h as for 1 h. Before the
// distance summed in vector lanes and the search asked for the next embeddings early, the assignment took 3.5 times
// the bare loop: each speaker's embedding is an allocation of its own, and the jump to it cost more than its sums.
#include "engine/diarization/DiarizationDER.hpp"
#include "engine/diarization/SpeakerManager.hpp"
#include "engine/diarization/SpeakerUtilities.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

using velquor::DERSpeakerSegment;
using velquor::DiarizationDER;
using velquor::Speaker;
using velquor::SpeakerInitializationMode;
using velquor::SpeakerManager;

constexpr std::size_t speakerCount = 10000;
constexpr std::size_t embeddingSize = SpeakerManager::embeddingSize;

std::vector<float> randomUnitEmbedding(std::mt19937& random)
{
    std::normal_distribution<float> normal(0.0F, 1.0F);
    std::vector<float> embedding(embeddingSize);
    float squares = 0;
    for (auto& value : embedding) {
        value = normal(random);
        squares += value * value;
    }
    for (auto& value : embedding) {
        value /= std::sqrt(squares);
    }
    return embedding;
}

struct Database {
    std::vector<std::vector<float>> embeddings;
    std::vector<float> table; // the same embeddings end to end
    SpeakerManager manager { 0.3F, 0.2F, 1.0F, 2.0F };

    Database()
    {
        std::mt19937 random(7);
        std::vector<Speaker> speakers;
        for (std::size_t index = 0; index < speakerCount; ++index) {
            embeddings.push_back(randomUnitEmbedding(random));
            table.insert(table.end(), embeddings.back().begin(), embeddings.back().end());
            speakers.emplace_back(std::to_string(index + 1), std::nullopt, embeddings.back(), 10.0F);
        }
        manager.initializeKnownSpeakers(speakers, SpeakerInitializationMode::overwrite, true);
    }
};

Database& database()
{
    static Database shared;
    return shared;
}

// A voice far from every speaker: random directions in 256 dimensions lie near distance 1.
std::vector<float> farVoice()
{
    std::mt19937 random(11);
    return randomUnitEmbedding(random);
}

// The far voice with too little speech to create a speaker.
void assignUnmatched(benchmark::State& state)
{
    auto manager = database().manager;
    auto const voice = farVoice();
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.assignSpeaker(voice, 0.5F, 0.9F));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(speakerCount));
}

// A voice close to speaker 5000 (distance about 0.1): it is found and its main embedding updated.
void assignMatched(benchmark::State& state)
{
    auto manager = database().manager;
    auto voice = database().embeddings[4999];
    std::mt19937 random(13);
    auto const noise = randomUnitEmbedding(random);
    for (std::size_t index = 0; index < embeddingSize; ++index) {
        voice[index] = 0.9F * voice[index] + 0.44F * noise[index];
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.assignSpeaker(voice, 2.0F, 0.9F));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(speakerCount));
}

// The floor: one dot product per speaker over a contiguous table, keeping the best.
void bareDotProducts(benchmark::State& state)
{
    auto const& table = database().table;
    auto const voice = farVoice();
    for (auto _ : state) {
        float best = -2;
        for (std::size_t speaker = 0; speaker < speakerCount; ++speaker) {
            float const* row = table.data() + speaker * embeddingSize;
            best = std::max(best, std::inner_product(row, row + embeddingSize, voice.data(), 0.0F));
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(speakerCount));
}

// The manager's distance over the same contiguous table: what the layout of the database costs beside it.
void cosineOverTable(benchmark::State& state)
{
    auto const& table = database().table;
    auto const voice = farVoice();
    for (auto _ : state) {
        float best = 3;
        for (std::size_t speaker = 0; speaker < speakerCount; ++speaker) {
            std::span<float const> const row(table.data() + speaker * embeddingSize, embeddingSize);
            best = std::min(best, velquor::SpeakerUtilities::cosineDistance(voice, row));
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(speakerCount));
}

// Turns of 1 to 10 s among 8 speakers for the reference, and a hypothesis that moves each boundary by up to 0.3 s and
// gives one turn in ten to another speaker, under other labels.
std::pair<std::vector<DERSpeakerSegment>, std::vector<DERSpeakerSegment>> turns(double hours)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<double> length(1.0, 10.0);
    std::uniform_real_distribution<double> shift(-0.3, 0.3);
    std::uniform_int_distribution<int> speaker(0, 7);
    std::vector<DERSpeakerSegment> ref;
    std::vector<DERSpeakerSegment> hyp;
    for (double start = 0; start < hours * 3600;) {
        double const end = start + length(random);
        int const who = speaker(random);
        int const heard = random() % 10 == 0 ? (who + 1) % 8 : who;
        ref.push_back({ "ref" + std::to_string(who), start, end });
        hyp.push_back({ "hyp" + std::to_string(heard), std::max(0.0, start + shift(random)), end + shift(random) });
        start = end;
    }
    return { std::move(ref), std::move(hyp) };
}

void errorRate(benchmark::State& state)
{
    auto const hours = static_cast<double>(state.range(0));
    auto const [ref, hyp] = turns(hours);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DiarizationDER::compute(ref, hyp, 0.01, 0.25));
    }
    state.counters["hours"] = benchmark::Counter(hours, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(bareDotProducts)->Unit(benchmark::kMicrosecond);
BENCHMARK(cosineOverTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(assignUnmatched)->Unit(benchmark::kMicrosecond);
BENCHMARK(assignMatched)->Unit(benchmark::kMicrosecond);
BENCHMARK(errorRate)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
