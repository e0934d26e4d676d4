/*
 * Scripts one side of a realtime transcription conversation. The socket peer hands each client
 * message to one handler, which logs its type, counts appends and chooses the frames to send back,
 * leaving commits to a second step that turns the audio counted since the last commit into an
 * item. Scripts and logs share one mutex, so tests can add scripts while connections are being
 * answered. Breaks scripted by event count take precedence over every other answer.
 */
#include "support/RealtimeTranscriptionPeer.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace lumora::test {
namespace {

// Three appends give "Mot mot mot.", so a lost or repeated append shows in the text.
std::string defaultTranscript(std::size_t appends)
{
    std::string text = "Mot";
    for (std::size_t i = 1; i < appends; ++i) {
        text += " mot";
    }
    return text + ".";
}

// Grows the vector with default values, so a connection first seen out of order leaves empty
// entries for those before it. The reference lasts only until the same vector grows again.
template <typename T>
T& slot(std::vector<T>& values, std::size_t index)
{
    if (values.size() <= index) {
        values.resize(index + 1);
    }
    return values[index];
}

} // namespace

RealtimeTranscriptionPeer::RealtimeTranscriptionPeer(TestCertificateAuthority const& authority)
    : peer_(authority)
{
    peer_.onOpen({ PeerFrame::text(event("transcription_session.created", {})) });
    peer_.onText(LoopbackWebSocketPeer::ConnectionAnswer(
        [this](std::size_t connection, std::string const& text) { return answer(connection, text); }));
}

// Takes no lock, so scripts running under the mutex may call it. Every field becomes a JSON
// string; nested objects have to be built separately.
std::string RealtimeTranscriptionPeer::event(
    std::string const& type, std::vector<std::pair<std::string, std::string>> fields)
{
    nlohmann::json object { { "type", type } };
    for (auto& [key, value] : fields) {
        object[key] = std::move(value);
    }
    return object.dump();
}

void RealtimeTranscriptionPeer::transcribeAs(std::function<std::string(std::size_t, std::size_t)> transcript)
{
    std::lock_guard lock(mutex_);
    transcript_ = std::move(transcript);
}

// Replaces the readiness frame installed by the constructor with an empty list.
void RealtimeTranscriptionPeer::stayUnready() { peer_.onOpen({}); }

void RealtimeTranscriptionPeer::ignoreFences()
{
    std::lock_guard lock(mutex_);
    answerFences_ = false;
}

// The count runs over the connection's whole life, not since its last commit, and must match
// exactly: a number already passed never triggers.
void RealtimeTranscriptionPeer::dropAfterAppends(std::size_t connection, std::size_t appends)
{
    std::lock_guard lock(mutex_);
    dropAfter_.emplace_back(connection, appends);
}

void RealtimeTranscriptionPeer::dropAfterEvents(std::size_t connection, std::size_t events)
{
    std::lock_guard lock(mutex_);
    eventBreaks_.push_back({ { connection, events }, PeerFrame::drop() });
}

void RealtimeTranscriptionPeer::stopReadingAfterEvents(std::size_t connection, std::size_t events)
{
    std::lock_guard lock(mutex_);
    eventBreaks_.push_back({ { connection, events }, PeerFrame::stall() });
}

void RealtimeTranscriptionPeer::answerCommitsOn(
    std::size_t connection, std::function<std::vector<PeerFrame>(std::string const&)> frames)
{
    std::lock_guard lock(mutex_);
    connectionCommits_.emplace_back(connection, std::move(frames));
}

void RealtimeTranscriptionPeer::answerAppend(std::size_t connection, std::size_t nth, std::vector<PeerFrame> frames)
{
    std::lock_guard lock(mutex_);
    appendAnswers_.push_back({ { connection, nth }, std::move(frames) });
}

void RealtimeTranscriptionPeer::answerCommitsWith(std::function<std::vector<PeerFrame>(std::string const&)> frames)
{
    std::lock_guard lock(mutex_);
    commitFrames_ = std::move(frames);
}

std::vector<std::size_t> RealtimeTranscriptionPeer::appendsPerConnection() const
{
    std::lock_guard lock(mutex_);
    return appends_;
}

std::vector<std::string> RealtimeTranscriptionPeer::types(std::size_t connection) const
{
    std::lock_guard lock(mutex_);
    return connection < types_.size() ? types_[connection] : std::vector<std::string> {};
}

std::vector<std::string> RealtimeTranscriptionPeer::commitIDs() const
{
    std::lock_guard lock(mutex_);
    return commitIDs_;
}

// Holds the mutex to the end, through answerCommit and the scripts it calls; a script that calls a
// locking member of this object would deadlock.
std::vector<PeerFrame> RealtimeTranscriptionPeer::answer(std::size_t connection, std::string const& text)
{
    auto const message = nlohmann::json::parse(text, nullptr, false);
    auto const type = message.is_object() ? message.value("type", "") : "";
    std::lock_guard lock(mutex_);
    slot(types_, connection).push_back(type);
    // Counts the event just logged, so the first is 1. Text that is not a JSON object counts too,
    // with an empty type.
    auto const received = types_[connection].size();
    for (auto const& [at, frame] : eventBreaks_) {
        if (at == std::pair(connection, received)) {
            // A break skips the normal handling below, so the append or commit is recorded here to
            // keep the tests' counts complete.
            if (type == "input_audio_buffer.append") {
                ++slot(appends_, connection);
            } else if (type == "input_audio_buffer.commit") {
                commitIDs_.push_back(message.value("event_id", ""));
            }
            return { frame };
        }
    }
    if (type == "input_audio_buffer.append") {
        auto const count = ++slot(appends_, connection);
        ++slot(appendsSinceCommit_, connection);
        std::vector<PeerFrame> frames;
        for (auto const& [at, scripted] : appendAnswers_) {
            if (at == std::pair(connection, count)) {
                frames.insert(frames.end(), scripted.begin(), scripted.end());
            }
        }
        // The drop goes after any frames scripted for the same append, so those are queued first.
        if (std::find(dropAfter_.begin(), dropAfter_.end(), std::pair(connection, count)) != dropAfter_.end()) {
            frames.push_back(PeerFrame::drop());
        }
        return frames;
    }
    if (type == "input_audio_buffer.commit") {
        return answerCommit(connection, message.value("event_id", ""));
    }
    return {};
}

std::vector<PeerFrame> RealtimeTranscriptionPeer::answerCommit(std::size_t connection, std::string const& eventID)
{
    commitIDs_.push_back(eventID);
    // Reading and resetting together makes a second commit with no append in between a fence.
    auto const appends = std::exchange(slot(appendsSinceCommit_, connection), 0);
    if (appends == 0) {
        if (!answerFences_) {
            return {};
        }
        nlohmann::json const error { { "type", "error" },
            { "error",
                { { "type", "invalid_request_error" }, { "code", "input_audio_buffer_commit_empty" },
                    { "event_id", eventID } } } };
        return { PeerFrame::text(error.dump()) };
    }
    // Numbering is shared by all connections and advances even when a script supplies the answer,
    // so item ids stay unique.
    auto const item = "item_" + std::to_string(++items_);
    // A script for this connection wins over the general one, and the earliest registered wins
    // among several.
    for (auto const& [on, frames] : connectionCommits_) {
        if (on == connection) {
            return frames(item);
        }
    }
    if (commitFrames_) {
        return commitFrames_(item);
    }
    auto const transcript = transcript_ ? transcript_(connection, appends) : defaultTranscript(appends);
    std::vector<PeerFrame> frames { PeerFrame::text(event("input_audio_buffer.committed", { { "item_id", item } })) };
    auto half = transcript.size() / 2;
    // UTF-8 continuation bytes have the form 10xxxxxx. For "aéb", 4 bytes, half starts at 2,
    // inside "é", and moves to 3, giving "aé" and "b".
    while (half < transcript.size() && (static_cast<unsigned char>(transcript[half]) & 0xC0) == 0x80) {
        ++half; // not inside a character
    }
    frames.push_back(PeerFrame::text(event("conversation.item.input_audio_transcription.delta",
        { { "item_id", item }, { "event_id", item + "_d1" }, { "delta", transcript.substr(0, half) } })));
    frames.push_back(PeerFrame::text(event("conversation.item.input_audio_transcription.delta",
        { { "item_id", item }, { "event_id", item + "_d2" }, { "delta", transcript.substr(half) } })));
    frames.push_back(PeerFrame::text(event("conversation.item.input_audio_transcription.completed",
        { { "item_id", item }, { "event_id", item + "_c" }, { "transcript", transcript } })));
    return frames;
}

} // namespace lumora::test
