#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/cloud/CloudSpeechRecognizer.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"
#include "support/RealtimeTranscriptionPeer.hpp"

namespace lumora::test {

// The cloud recogniser on a main executor driven by hand, over a scripted grant and the loopback realtime peer,
// counting what reaches its handlers and what it logs.
class CloudRecognizerFixture : public testing::Test {
protected:
    using ErrorKind = CloudSpeechRecognitionError::Kind;
    using Outcome = CloudTranscriptionCommitBarrier::Outcome;

    struct GrantRequest {
        std::string locale;
        std::vector<std::string> vocabulary;
        std::string profile;
        UUID key;
        std::chrono::nanoseconds at;
    };
    // One scripted answer of the grant: a grant, or an error; `delay` first, on the manual clock.
    struct GrantAnswer {
        std::optional<CloudTranscriptionSession> grant;
        std::exception_ptr error;
        std::chrono::nanoseconds delay { 0 };
    };

    CloudTranscriptionSession grantFor(
        std::int64_t maxSeconds = 600, std::string reservation = "6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B") const
    {
        return { "ek_test-secret", peer.url(), clock.now() + std::chrono::hours(1), maxSeconds,
            *UUID::parse(reservation) };
    }
    static GrantAnswer refusal(ErrorKind kind)
    {
        return { std::nullopt, std::make_exception_ptr(CloudSpeechRecognitionError(kind)), {} };
    }

    Task<CloudTranscriptionSession> answerGrant(
        std::string locale, std::vector<std::string> vocabulary, std::string profile, UUID key)
    {
        grantRequests.push_back({ locale, vocabulary, profile, key, clock.uptime() });
        GrantAnswer answer { grantFor(), nullptr, {} };
        if (!grantAnswers.empty()) {
            answer = grantAnswers.front();
            grantAnswers.pop_front();
        }
        if (answer.delay.count() > 0) {
            co_await sleepFor(main, answer.delay);
        }
        if (answer.error) {
            std::rethrow_exception(answer.error);
        }
        co_return *answer.grant;
    }

    CloudSpeechRecognizer::Services services()
    {
        return { &main, [this] { ++releases; },
            [this](std::string locale, std::vector<std::string> vocabulary, std::string profile, UUID key) {
                return answerGrant(std::move(locale), std::move(vocabulary), std::move(profile), key);
            },
            [this] { return peer.clientConfiguration(); }, nullptr };
    }

    CloudSpeechRecognizer::SessionID start()
    {
        recognizer.start(
            "fr-FR", { "Orvalin" }, [this](std::string const& text) { texts.push_back(text); },
            [this](RecognitionOutcome outcome) { outcomes.push_back(std::move(outcome)); });
        return *recognizer.activeID();
    }
    // Started, connected and accepted by the service.
    CloudSpeechRecognizer::SessionID startReady()
    {
        auto const id = start();
        EXPECT_TRUE(runUntil([&] { return recognizer.readinessGate().isOpen; }));
        return id;
    }

    // Runs the main actor until `done`, as socket results arrive; time moves only when asked.
    template <typename Condition>
    bool runUntil(Condition done)
    {
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            main.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        main.runUntilIdle();
        return done();
    }
    // Waits until the peer sees connection `connection` end: whatever the client sent on it has arrived by then.
    bool peerSawEnd(std::size_t connection = 0)
    {
        return peer.socketPeer().waitUntil([connection](auto const& connections) {
            return connections.size() > connection && connections[connection].ended;
        });
    }
    // Lets socket results that may come arrive, for a short real while: only for an absence no later event can show.
    void settle()
    {
        for (int i = 0; i < 100; ++i) {
            main.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Moves time in steps, letting socket results arrive at each, until `done` or `limit` of clock time.
    template <typename Condition>
    bool advanceUntil(
        Condition done, std::chrono::nanoseconds limit, std::chrono::nanoseconds step = std::chrono::milliseconds(10))
    {
        for (std::chrono::nanoseconds moved { 0 }; !done() && moved < limit; moved += step) {
            main.advance(step);
            for (int i = 0; i < 4; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                main.runUntilIdle();
            }
        }
        return done();
    }

    // `count` frames of 20 ms at 24 kHz, every sample `value` with alternating sign.
    void speak(int count, std::int16_t value = 3000)
    {
        DictationAudioFrame frame;
        PCMBytes bytes;
        for (int i = 0; i < 480; ++i) {
            auto const sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(i % 2 ? value : -value));
            bytes.push_back(static_cast<std::uint8_t>(sample & 0xff));
            bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
        }
        frame.pcm24k = bytes;
        for (int i = 0; i < count; ++i) {
            recognizer.append(frame);
        }
    }
    // One frame of `samples` samples at 24 kHz: `peak` on the first, `value` with alternating sign on the others.
    void speakFrame(int samples, std::int16_t value, std::int16_t peak)
    {
        DictationAudioFrame frame;
        PCMBytes bytes;
        for (int i = 0; i < samples; ++i) {
            auto const sample
                = static_cast<std::uint16_t>(i == 0 ? peak : static_cast<std::int16_t>(i % 2 ? value : -value));
            bytes.push_back(static_cast<std::uint8_t>(sample & 0xff));
            bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
        }
        frame.pcm24k = bytes;
        recognizer.append(frame);
    }
    // `count` frames of 20 ms, each of its own level: audio sent twice or lost shows in what the peer received.
    void speakDistinctFrames(int count)
    {
        for (int i = 0; i < count; ++i) {
            speakFrame(480, static_cast<std::int16_t>(1000 + i), static_cast<std::int16_t>(1000 + i));
        }
    }
    // Stops, and checks the outcome within the stop's 25 s: a success whose last text is `text`, with `appends` the
    // appends each connection received (the last connection's end awaited first, so all sent on it has arrived).
    void stopAndExpect(std::string const& text, std::vector<std::size_t> const& appends)
    {
        recognizer.stop();
        ASSERT_TRUE(advanceUntil([&] { return !outcomes.empty(); }, std::chrono::seconds(25))) << "the stop ends";
        ASSERT_EQ(outcomes.size(), 1u);
        ASSERT_TRUE(outcomes[0].succeeded()) << (kindOf(outcomes[0]) ? static_cast<int>(*kindOf(outcomes[0])) : -1);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), text);
        ASSERT_TRUE(peerSawEnd(appends.size() - 1));
        auto received = peer.appendsPerConnection();
        received.resize(appends.size());
        EXPECT_EQ(received, appends);
        EXPECT_EQ(peer.socketPeer().connections().size(), appends.size());
    }
    std::size_t commitsReceived(std::size_t connection = 0) const
    {
        auto const types = peer.types(connection);
        return static_cast<std::size_t>(std::count(types.begin(), types.end(), "input_audio_buffer.commit"));
    }
    std::size_t appendsReceived(std::size_t connection = 0) const
    {
        auto const counts = peer.appendsPerConnection();
        return connection < counts.size() ? counts[connection] : 0;
    }

    static std::optional<ErrorKind> kindOf(RecognitionOutcome const& outcome)
    {
        try {
            std::rethrow_exception(outcome.error);
        } catch (CloudSpeechRecognitionError const& error) {
            return error.kind();
        } catch (...) {
            return std::nullopt;
        }
    }
    std::size_t logged(std::string const& message) const
    {
        auto const messages = sink->messages();
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
    }

    std::shared_ptr<CapturingLogSink> sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink scopedSink { sink };
    TestCertificateAuthority authority = TestCertificateAuthority::create({ LoopbackWebSocketPeer::host });
    RealtimeTranscriptionPeer peer { authority };
    ManualClock clock;
    MainExecutor main { clock };
    std::deque<GrantAnswer> grantAnswers;
    std::vector<GrantRequest> grantRequests;
    int releases = 0;
    std::vector<std::string> texts;
    std::vector<RecognitionOutcome> outcomes;
    CloudSpeechRecognizer recognizer { services() };
};

} // namespace lumora::test
