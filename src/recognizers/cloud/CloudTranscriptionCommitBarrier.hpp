#pragma once

#include <optional>
#include <set>
#include <string>

namespace lumora {

// Follows one correlated commit and its fence until the service has processed all the speech before them. Items
// committed before a begin stay pending across it, so the barrier also waits for transcriptions already under way.
// Main actor only.
struct CloudTranscriptionCommitBarrier {
    enum class Outcome {
        pending, // not resolved yet
        completed, // resolved, and speech was committed
        empty, // resolved, nothing was committed
        failed, // a transcription failed, or an error named the commit
    };

    std::optional<std::string> activeCommitEventID; // a commit is outstanding exactly while present
    std::optional<std::string> fenceCommitEventID;
    std::set<std::string> pendingItemIDs;
    std::optional<Outcome> resolvedOutcome;
    bool fenceAcknowledged = false;
    bool sawCommittedSinceBegin = false;
    bool transcriptionFailed = false;
    int uncorrelatedEmptyCommits = 0;

    void reset() { *this = {}; }
    void begin(std::string commitEventID, std::string fenceEventID);

    // Each note is followed by the caller's resolve().
    void noteCommitted(std::string const& itemID);
    void noteItemCompleted(std::string const& itemID);
    void noteItemFailed(std::string const& itemID);

    // Unless pending, closes the barrier and keeps the outcome in `resolvedOutcome`.
    Outcome resolve();
    // Nothing when the error does not concern the barrier; the receive loop then judges it for the session.
    std::optional<Outcome> handleError(std::optional<std::string> const& eventID, std::string const& code);

    friend bool operator==(CloudTranscriptionCommitBarrier const&, CloudTranscriptionCommitBarrier const&) = default;

private:
    void close(Outcome outcome);
};

} // namespace lumora
