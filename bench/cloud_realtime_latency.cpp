// Latency of the cloud recogniser against the realtime peer over loopback TLS, each beside a bare Beast client doing
// the same work over the same kind of connection, both with TCP_NODELAY, in the same run:
// - from an append to the peer's receipt, while streaming 20 ms frames of 24 kHz audio in real time (each frame
//   carries its number in its samples, its peak keeping the gain away, so the peer dates each one); the recogniser
//   sends on its 80 ms pump;
// - from the stop of a short dictation to its final text: the recogniser's stop to its outcome, beside the bare
//   client's commit and fence to the transcript's completion and the fence's answer.
// Reported: medians and 99th percentiles in milliseconds, and the medians the recogniser adds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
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
#include "support/RealtimeTranscriptionPeer.hpp"

namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;
namespace asio = boost::asio;
namespace beast = boost::beast;

// Receipts::at takes its size from this and complete() waits for this count, so the frame numbers
// 0 to 249 each have a slot of their own.
constexpr std::size_t framesPerRun = 250; // 5 s of audio
constexpr auto framePeriod = 20ms;

// Hides a frame's number in its second and third samples, 15 bits in each, so that both stay
// non-negative as 16-bit values and numberOf() can join them without sign bits getting in. Number
// 40,000 becomes 7,232 and 1, read back as 7,232 + 1 * 32,768.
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

// The inverse of numberedFrame(): byte offsets 2 and 4 step over the peak in the first sample.
// Both sides copy samples in the machine's own byte order, so they agree only because they run on
// the same machine.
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
        // Taken before the JSON and Base64 are decoded and before the lock, so that the peer's own
        // work on a message is not counted as latency.
        auto const now = std::chrono::steady_clock::now();
        // With exceptions turned off, unreadable text gives a discarded value, which is not an
        // object and is passed over like any other event that is not an append.
        auto const event = nlohmann::json::parse(text, nullptr, false);
        if (!event.is_object() || event.value("type", "") != "input_audio_buffer.append") {
            return;
        }
        auto const number = numberOf(event.value("audio", ""));
        std::lock_guard lock(mutex);
        // A number beyond the run is dropped instead of written past the end. The count goes up
        // per receipt, not per distinct number, so complete() relies on each frame arriving once.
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

// Pairs the two sides by frame number: sent[i] and receipts.at[i] belong to the same frame,
// whatever order the frames arrived in. `sent` must not be longer than the receipts.
Figures figuresOf(std::vector<Time> const& sent, Receipts& receipts)
{
    std::vector<double> latencies;
    std::lock_guard lock(receipts.mutex);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        latencies.push_back(std::chrono::duration<double, std::milli>(receipts.at[i] - sent[i]).count());
    }
    std::sort(latencies.begin(), latencies.end());
    // Positions in the sorted list, rounded down: for 250 frames the median is at index 125 and
    // the 99th percentile at 247. The list must not be empty.
    return { latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100] };
}

// Sends each frame at its moment through `send`, and waits until the peer has them all.
template <typename Send>
std::vector<Time> stream(Receipts& receipts, Send send)
{
    std::vector<Time> sent(framesPerRun);
    auto const start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < framesPerRun; ++i) {
        // Each deadline is counted from the start and not from the previous frame, so a slow send
        // does not push the later ones back. The last frame is due at 249 * 20 ms = 4.98 s.
        std::this_thread::sleep_until(start + i * framePeriod);
        // Stamped before the send, so whatever `send` does to build, encode and hand over the
        // frame is part of the latency.
        sent[i] = std::chrono::steady_clock::now();
        send(i);
    }
    // Gives up after 5,000 sleeps of a millisecond, so a lost frame cannot hang the run.
    for (int wait = 0; wait < 5'000 && !receipts.complete(); ++wait) {
        std::this_thread::sleep_for(1ms);
    }
    return sent;
}

// The recogniser over a peer's grant and configuration, on `main`.
template <typename Peer>
std::unique_ptr<lumora::CloudSpeechRecognizer> recognizerOn(lumora::MainExecutor& main, Peer& peer)
{
    // Grants a session at once, whatever is asked for, with the peer's own address in it. The peer
    // is held by reference here and in the configuration callback, so it has to outlive the
    // recogniser.
    auto const grant = [&peer](std::string, std::vector<std::string>, std::string,
                           lumora::UUID) -> lumora::Task<lumora::CloudTranscriptionSession> {
        co_return lumora::CloudTranscriptionSession { "ek_bench", peer.url(), {}, 600, lumora::UUID::random() };
    };
    return std::make_unique<lumora::CloudSpeechRecognizer>(lumora::CloudSpeechRecognizer::Services {
        &main, [] {}, grant, [&peer] { return peer.clientConfiguration(); }, nullptr });
}

using BareSocket = beast::websocket::stream<beast::ssl_stream<asio::ip::tcp::socket>>;

// Loads the test authority's certificate and requires verification; without verify_peer, a client
// handshake would go through whatever certificate the peer showed.
asio::ssl::context bareTLS(std::filesystem::path const& caFile)
{
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.load_verify_file(caFile.string());
    tls.set_verify_mode(asio::ssl::verify_peer);
    return tls;
}

// The bare client's connection to the peer on `port`, with TCP_NODELAY as the recogniser's socket has.
void openBare(BareSocket& socket, int port)
{
    asio::ip::tcp::endpoint const endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    beast::get_lowest_layer(socket).connect(endpoint);
    beast::get_lowest_layer(socket).set_option(asio::ip::tcp::no_delay(true));
    // The socket connects to a bare address, so the host name has to be given separately, once for
    // the server name in the handshake and once for the check of the certificate. Both must be set
    // before the handshake below.
    SSL_set_tlsext_host_name(socket.next_layer().native_handle(), lumora::test::LoopbackWebSocketPeer::host);
    socket.next_layer().set_verify_callback(
        asio::ssl::host_name_verification(lumora::test::LoopbackWebSocketPeer::host));
    socket.next_layer().handshake(asio::ssl::stream_base::client);
    socket.handshake(lumora::test::LoopbackWebSocketPeer::host, "/v1/realtime");
    // Marks the messages written from here on as text, which is how the JSON events travel; the
    // setting holds for the life of the socket.
    socket.text(true);
}

// Called inside the timed send, so the bare client's latency includes building the frame, its
// Base64 and its JSON.
std::string appendEvent(std::uint32_t number)
{
    auto const frame = numberedFrame(number);
    return nlohmann::json {
        { "type", "input_audio_buffer.append" },
        { "audio",
            lumora::crypto::Base64::encode(
                std::string_view(reinterpret_cast<char const*>(frame.data()), frame.size())) }
    }.dump();
}

// The recogniser is started, asked for its readiness, cancelled and destroyed on the main
// executor, while the frames are appended from this thread, which plays the part of the capture
// thread.
Figures recognizerRun(lumora::test::LoopbackWebSocketPeer& peer, Receipts& receipts)
{
    lumora::MainExecutor main { lumora::SystemClock::shared() };
    main.start();
    auto recognizer = recognizerOn(main, peer);
    lumora::test::onMain(main, [&] {
        recognizer->start(
            "fr-FR", {}, [](std::string const&) {}, [](lumora::RecognitionOutcome) {});
        return 0;
    });
    // Streaming begins only once the gate is open, so the time spent connecting does not show up
    // in the first frames' latencies.
    while (!lumora::test::onMain(main, [&] { return recognizer->readinessGate().isOpen; })) {
        std::this_thread::sleep_for(1ms);
    }
    auto const sent = stream(receipts, [&](std::uint32_t i) {
        lumora::DictationAudioFrame frame;
        frame.pcm24k = numberedFrame(i);
        recognizer->append(frame);
    });
    // Cancelled and not stopped, since no transcript is wanted here. The recogniser is destroyed
    // on the executor, so this has to come before main.stop().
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
    auto tls = bareTLS(caFile);
    BareSocket socket(io, tls);
    openBare(socket, peer.port());
    // The buffer only points at the temporary string, which lives until the end of the statement;
    // that is enough because the write blocks until it is done.
    auto const sent = stream(receipts, [&](std::uint32_t i) { socket.write(asio::buffer(appendEvent(i))); });
    // With an error code to fill in, a failed close does not throw and cost the run its figures.
    beast::error_code ignored;
    socket.close(beast::websocket::close_code::normal, ignored);
    return figuresOf(sent, receipts);
}

void report(benchmark::State& state, Figures const& recognizer, Figures const& bare)
{
    state.counters["recognizer_median_ms"] = recognizer.medianMs;
    state.counters["recognizer_p99_ms"] = recognizer.p99Ms;
    state.counters["bare_median_ms"] = bare.medianMs;
    state.counters["bare_p99_ms"] = bare.p99Ms;
    // The difference between the two medians, not the median of differences frame by frame; it
    // goes negative if the bare client was the slower one.
    state.counters["median_added_ms"] = recognizer.medianMs - bare.medianMs;
}

void BM_CloudAppendToPeerLatency(benchmark::State& state)
{
    auto const authority
        = lumora::test::TestCertificateAuthority::create({ lumora::test::LoopbackWebSocketPeer::host });
    for (auto _ : state) {
        Figures recognizer;
        Figures bare;
        {
            // Each client gets its own peer and receipts, because both runs number their frames
            // from 0 and would otherwise overwrite each other's times.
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
            // No greeting is set up on this peer: the bare client starts streaming after the
            // handshake without waiting for an event.
            lumora::test::LoopbackWebSocketPeer peer(authority);
            Receipts receipts;
            peer.onText([&receipts](std::string const& text) {
                receipts.record(text);
                return std::vector<lumora::test::PeerFrame> {};
            });
            bare = bareRun(peer, authority.caCertificateFile(), receipts);
        }
        report(state, recognizer, bare);
    }
}
// One iteration already streams 250 frames twice, about 10 s in real time. The counters carry the
// result; the time the framework prints is just the length of the run.
BENCHMARK(BM_CloudAppendToPeerLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- From stop to the final text ------------------------------------------------------------------------------

constexpr int dictationsPerRun = 20;
constexpr std::uint32_t framesPerDictation = 25; // 0.5 s of audio

// With 20 dictations the median is at index 10 and the 99th percentile at 19, which is the slowest
// of them.
Figures figuresOf(std::vector<double> latencies)
{
    std::sort(latencies.begin(), latencies.end());
    return { latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100] };
}

double millisecondsBetween(Time from, Time to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

// Short dictations on the recogniser: the audio streamed in real time, then the stop, timed to the outcome.
Figures recognizerStops(lumora::test::RealtimeTranscriptionPeer& peer)
{
    // One recogniser serves all the dictations, started afresh for each; every start is waited for
    // before any audio goes out, so it stays outside the timing.
    lumora::MainExecutor main { lumora::SystemClock::shared() };
    main.start();
    auto recognizer = recognizerOn(main, peer);
    std::vector<double> latencies;
    for (int dictation = 0; dictation < dictationsPerRun; ++dictation) {
        std::mutex mutex;
        // The outcome callback refers to these locals, so the loop must not move on to the next
        // dictation until the outcome has come.
        std::optional<Time> endedAt; // guarded by mutex
        lumora::test::onMain(main, [&] {
            recognizer->start(
                "fr-FR", {}, [](std::string const&) {},
                [&](lumora::RecognitionOutcome) {
                    std::lock_guard lock(mutex);
                    // Stamped in the callback itself, so the polling interval of the wait below
                    // adds nothing to the latency.
                    endedAt = std::chrono::steady_clock::now();
                });
            return 0;
        });
        while (!lumora::test::onMain(main, [&] { return recognizer->readinessGate().isOpen; })) {
            std::this_thread::sleep_for(1ms);
        }
        auto const start = std::chrono::steady_clock::now();
        for (std::uint32_t i = 0; i < framesPerDictation; ++i) {
            std::this_thread::sleep_until(start + i * framePeriod);
            lumora::DictationAudioFrame frame;
            frame.pcm24k = numberedFrame(i);
            recognizer->append(frame);
        }
        // The last frame went out at 480 ms; waiting until 500 ms lets its 20 ms pass before the
        // stop, as in live speech.
        std::this_thread::sleep_until(start + framesPerDictation * framePeriod);
        // Taken before the stop is handed to the executor, so the hop between threads counts
        // towards the recogniser's latency.
        auto const stoppedAt = std::chrono::steady_clock::now();
        lumora::test::onMain(main, [&] {
            recognizer->stop();
            return 0;
        });
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (endedAt) {
                    latencies.push_back(millisecondsBetween(stoppedAt, *endedAt));
                    break;
                }
            }
            std::this_thread::sleep_for(100us);
        }
    }
    lumora::test::onMain(main, [&] {
        recognizer.reset();
        return 0;
    });
    main.stop();
    return figuresOf(std::move(latencies));
}

// The same dictations on a bare client: the appends at the same moments, then a commit and its fence, timed until
// the item's completion and the fence's answer have both arrived.
Figures bareStops(lumora::test::RealtimeTranscriptionPeer& peer, std::filesystem::path const& caFile)
{
    std::vector<double> latencies;
    for (int dictation = 0; dictation < dictationsPerRun; ++dictation) {
        // Every dictation has a new connection, opened before its audio starts, so the handshakes
        // are not timed.
        asio::io_context io;
        auto tls = bareTLS(caFile);
        BareSocket socket(io, tls);
        openBare(socket, peer.socketPeer().port());
        auto const start = std::chrono::steady_clock::now();
        for (std::uint32_t i = 0; i < framesPerDictation; ++i) {
            std::this_thread::sleep_until(start + i * framePeriod);
            socket.write(asio::buffer(appendEvent(i)));
        }
        std::this_thread::sleep_until(start + framesPerDictation * framePeriod);
        auto const stoppedAt = std::chrono::steady_clock::now();
        // The fence is a second commit sent right behind the first. By then there is no new audio
        // to commit, so its answer is expected as an error event, which the loop below looks for.
        auto const fenceID = "orvalin_commit_fence_" + std::to_string(dictation);
        socket.write(asio::buffer(nlohmann::json {
            { "type", "input_audio_buffer.commit" }, { "event_id", "orvalin_commit_" + std::to_string(dictation) } }
                                      .dump()));
        socket.write(
            asio::buffer(nlohmann::json { { "type", "input_audio_buffer.commit" }, { "event_id", fenceID } }.dump()));
        bool completed = false;
        bool fenced = false;
        // The two answers may come in either order, and events of other types are read and passed
        // over.
        while (!completed || !fenced) {
            // A read appends to its buffer, so a fresh one for each message keeps the JSON of two
            // events from running together.
            beast::flat_buffer buffer;
            socket.read(buffer);
            auto const event = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
            auto const type = event.is_object() ? event.value("type", "") : "";
            completed = completed || type == "conversation.item.input_audio_transcription.completed";
            fenced = fenced || type == "error";
        }
        // The time is taken before the close, which would otherwise add its own round trip.
        latencies.push_back(millisecondsBetween(stoppedAt, std::chrono::steady_clock::now()));
        beast::error_code ignored;
        socket.close(beast::websocket::close_code::normal, ignored);
    }
    return figuresOf(std::move(latencies));
}

void BM_CloudStopToFinalTextLatency(benchmark::State& state)
{
    auto const authority
        = lumora::test::TestCertificateAuthority::create({ lumora::test::LoopbackWebSocketPeer::host });
    for (auto _ : state) {
        Figures recognizer;
        Figures bare;
        {
            lumora::test::RealtimeTranscriptionPeer peer(authority);
            recognizer = recognizerStops(peer);
        }
        {
            lumora::test::RealtimeTranscriptionPeer peer(authority);
            bare = bareStops(peer, authority.caCertificateFile());
        }
        report(state, recognizer, bare);
    }
}
// One iteration holds 20 dictations of half a second on each side, so at least 20 s of real-time
// audio.
BENCHMARK(BM_CloudStopToFinalTextLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
