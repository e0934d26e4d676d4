#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/LoopbackWebSocketPeer.hpp"

namespace lumora::test {

// The realtime transcription service over the loopback WebSocket peer: readiness on connecting; for a commit with
// audio since the last one, "committed", one delta per append and "completed" of a text made from that audio; a
// commit without audio (the fence) answered by the empty-commit error carrying its id. Scripts change each of these.
// Every member may be called from any thread.
class RealtimeTranscriptionPeer {
public:
    // The authority must name LoopbackWebSocketPeer::host.
    explicit RealtimeTranscriptionPeer(TestCertificateAuthority const& authority);

    LoopbackWebSocketPeer& socketPeer() { return peer_; }
    std::string url() const { return peer_.url(); }
    net::HttpClientConfiguration clientConfiguration() const { return peer_.clientConfiguration(); }

    // The text of the item made of `appends` append events on connection `connection`; by default "mot" repeated
    // once per append, the first capitalised, with a full stop.
    void transcribeAs(std::function<std::string(std::size_t connection, std::size_t appends)> transcript);
    // No readiness event on connecting.
    void stayUnready();
    // Fences go unanswered.
    void ignoreFences();
    // Connection `connection` breaks, without a close frame, once it has received `appends` append events.
    void dropAfterAppends(std::size_t connection, std::size_t appends);
    // Connection `connection` breaks, without a close frame, right after its `events`-th client event (from 1, of
    // any type), before answering it.
    void dropAfterEvents(std::size_t connection, std::size_t events);
    // Connection `connection` stops reading and answering after its `events`-th client event, and stays open.
    void stopReadingAfterEvents(std::size_t connection, std::size_t events);
    // Commits with audio on connection `connection` are answered with these frames in place of the normal answer.
    void answerCommitsOn(
        std::size_t connection, std::function<std::vector<PeerFrame>(std::string const& itemID)> frames);
    // Frames sent in answer to the `nth` append (from 1) of connection `connection`, before anything else.
    void answerAppend(std::size_t connection, std::size_t nth, std::vector<PeerFrame> frames);
    // Commits are answered with these frames in place of the normal answer (the fence still gets its error).
    void answerCommitsWith(std::function<std::vector<PeerFrame>(std::string const& itemID)> frames);

    // Append events received on each connection, and every event's "type" in order.
    std::vector<std::size_t> appendsPerConnection() const;
    std::vector<std::string> types(std::size_t connection) const;
    std::vector<std::string> commitIDs() const;

    static std::string event(std::string const& type, std::vector<std::pair<std::string, std::string>> fields);

private:
    std::vector<PeerFrame> answer(std::size_t connection, std::string const& text);
    std::vector<PeerFrame> answerCommit(std::size_t connection, std::string const& eventID);

    mutable std::mutex mutex_;
    // guards: everything below
    std::function<std::string(std::size_t, std::size_t)> transcript_;
    std::function<std::vector<PeerFrame>(std::string const&)> commitFrames_;
    bool answerFences_ = true;
    std::vector<std::pair<std::size_t, std::size_t>> dropAfter_;
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, PeerFrame>> eventBreaks_;
    std::vector<std::pair<std::size_t, std::function<std::vector<PeerFrame>(std::string const&)>>> connectionCommits_;
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::vector<PeerFrame>>> appendAnswers_;
    std::vector<std::size_t> appends_;
    std::vector<std::size_t> appendsSinceCommit_;
    std::vector<std::vector<std::string>> types_;
    std::vector<std::string> commitIDs_;
    std::size_t items_ = 0;
    // Last: destroyed first, so that its connections' threads are joined before the state they answer from goes.
    LoopbackWebSocketPeer peer_;
};

} // namespace lumora::test
