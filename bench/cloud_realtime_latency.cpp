// Latency from the cloud recogniser's append to the realtime peer's receipt, while streaming 20 ms frames of 24 kHz
// audio in real time, beside a bare Beast client that sends the same append events over the same loopback TLS at
// the same moments. Each frame carries its number in its samples (its peak keeps the gain away), so the peer dates
// each one. Reported: median and 99th percentile in milliseconds, and the median added by the recogniser.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include "audio/DictationAudioFrame.hpp"
#include "platform/crypto/Base64.hpp"
#include "recognizers/cloud/CloudSpeechRecognizer.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/LoopbackWebSocketPeer.hpp"
#include "support/OnMain.hpp"

namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;
namespace asio = boost::asio;
namespace beast = boost::beast;

constexpr std::size_t framesPerRun = 250; // 5 s of audio
constexpr auto framePeriod = 20ms;

lumora::PCMBytes numberedFrame(std::uint32_t number)
{
    std::vector<std::int16_t> samples(480, 0);
    samples[0] = 20'000; // above the gain's reach: the bytes go out as they are
    samples[1] = static_cast<std::int16_t>(number & 0x7fff);
    samples[2] = static_cast<std::int16_t>(number >> 15);
    lumora::PCMBytes bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::uint32_t numberOf(std::string const& base64)
{
    auto const bytes = lumora::crypto::Base64::decode(base64);
    std::int16_t low = 0;
    std::int16_t high = 0;
    std::memcpy(&low, bytes.data() + 2, 2);
    std::memcpy(&high, bytes.data() + 4, 2);
    return static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 15);
}

// The peer's side: when each numbered frame arrived.
struct Receipts {
    std::mutex mutex; // guards: at, count
    std::vector<Time> at = std::vector<Time>(framesPerRun);
    std::size_t count = 0;

    void record(std::string const& text)
    {
        auto const now = std::chrono::steady_clock::now();
        auto const event = nlohmann::json::parse(text, nullptr, false);
        if (!event.is_object() || event.value("type", "") != "input_audio_buffer.append") {
            return;
        }
        auto const number = numberOf(event.value("audio", ""));
        std::lock_guard lock(mutex);
        if (number < at.size()) {
            at[number] = now;
            ++count;
        }
    }
    bool complete()
    {
        std::lock_guard lock(mutex);
        return count >= framesPerRun;
    }
};

struct Figures {
    double medianMs = 0;
    double p99Ms = 0;
};

Figures figuresOf(std::vector<Time> const& sent, Receipts& receipts)
{
    std::vector<double> latencies;
    std::lock_guard lock(receipts.mutex);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        latencies.push_back(std::chrono::duration<double, std::milli>(receipts.at[i] - sent[i]).count());
    }
    std::sort(latencies.begin(), latencies.end());
    return { latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100] };
}

// Sends each frame at its moment through `send`, and waits until the peer has them all.
template <typename Send>
std::vector<Time> stream(Receipts& receipts, Send send)
{
    std::vector<Time> sent(framesPerRun);
    auto const start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < framesPerRun; ++i) {
        std::this_thread::sleep_until(start + i * framePeriod);
        sent[i] = std::chrono::steady_clock::now();
        send(i);
    }
    for (int wait = 0; wait < 5'000 && !receipts.complete(); ++wait) {
        std::this_thread::sleep_for(1ms);
    }
    return sent;
}

Figures recognizerRun(lumora::test::LoopbackWebSocketPeer& peer, Receipts& receipts)
{
    lumora::MainExecutor main { lumora::SystemClock::shared() };
    main.start();
    auto const grant = [&peer](std::string, std::vector<std::string>, std::string,
                           lumora::UUID) -> lumora::Task<lumora::CloudTranscriptionSession> {
        co_return lumora::CloudTranscriptionSession { "ek_bench", peer.url(), {}, 600, lumora::UUID::random() };
    };
    auto recognizer = std::make_unique<lumora::CloudSpeechRecognizer>(lumora::CloudSpeechRecognizer::Services {
        &main, [] {}, grant, [&peer] { return peer.clientConfiguration(); }, nullptr });
    lumora::test::onMain(main, [&] {
        recognizer->start(
            "fr-FR", {}, [](std::string const&) {}, [](lumora::RecognitionOutcome) {});
        return 0;
    });
    while (!lumora::test::onMain(main, [&] { return recognizer->readinessGate().isOpen; })) {
        std::this_thread::sleep_for(1ms);
    }
    auto const sent = stream(receipts, [&](std::uint32_t i) {
        lumora::DictationAudioFrame frame;
        frame.pcm24k = numberedFrame(i);
        recognizer->append(frame);
    });
    lumora::test::onMain(main, [&] {
        recognizer->cancel();
        recognizer.reset();
        return 0;
    });
    main.stop();
    return figuresOf(sent, receipts);
}

Figures bareRun(lumora::test::LoopbackWebSocketPeer& peer, std::filesystem::path const& caFile, Receipts& receipts)
{
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.load_verify_file(caFile.string());
    tls.set_verify_mode(asio::ssl::verify_peer);
    beast::websocket::stream<beast::ssl_stream<asio::ip::tcp::socket>> socket(io, tls);
    asio::ip::tcp::endpoint const endpoint(
        asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(peer.port()));
    beast::get_lowest_layer(socket).connect(endpoint);
    SSL_set_tlsext_host_name(socket.next_layer().native_handle(), lumora::test::LoopbackWebSocketPeer::host);
    socket.next_layer().set_verify_callback(
        asio::ssl::host_name_verification(lumora::test::LoopbackWebSocketPeer::host));
    socket.next_layer().handshake(asio::ssl::stream_base::client);
    socket.handshake(lumora::test::LoopbackWebSocketPeer::host, "/v1/realtime");
    socket.text(true);
    auto const sent = stream(receipts, [&](std::uint32_t i) {
        auto const frame = numberedFrame(i);
        nlohmann::json const event { { "type", "input_audio_buffer.append" },
            { "audio",
                lumora::crypto::Base64::encode(
                    std::string_view(reinterpret_cast<char const*>(frame.data()), frame.size())) } };
        socket.write(asio::buffer(event.dump()));
    });
    beast::error_code ignored;
    socket.close(beast::websocket::close_code::normal, ignored);
    return figuresOf(sent, receipts);
}

void BM_CloudAppendToPeerLatency(benchmark::State& state)
{
    auto const authority
        = lumora::test::TestCertificateAuthority::create({ lumora::test::LoopbackWebSocketPeer::host });
    for (auto _ : state) {
        Figures recognizer;
        Figures bare;
        {
            lumora::test::LoopbackWebSocketPeer peer(authority);
            Receipts receipts;
            peer.onOpen({ lumora::test::PeerFrame::text(R"({"type":"session.created"})") });
            peer.onText([&receipts](std::string const& text) {
                receipts.record(text);
                return std::vector<lumora::test::PeerFrame> {};
            });
            recognizer = recognizerRun(peer, receipts);
        }
        {
            lumora::test::LoopbackWebSocketPeer peer(authority);
            Receipts receipts;
            peer.onText([&receipts](std::string const& text) {
                receipts.record(text);
                return std::vector<lumora::test::PeerFrame> {};
            });
            bare = bareRun(peer, authority.caCertificateFile(), receipts);
        }
        state.counters["recognizer_median_ms"] = recognizer.medianMs;
        state.counters["recognizer_p99_ms"] = recognizer.p99Ms;
        state.counters["bare_median_ms"] = bare.medianMs;
        state.counters["bare_p99_ms"] = bare.p99Ms;
        state.counters["median_added_ms"] = recognizer.medianMs - bare.medianMs;
    }
}
BENCHMARK(BM_CloudAppendToPeerLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
