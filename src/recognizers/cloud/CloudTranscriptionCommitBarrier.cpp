/*
 * Decides when a commit is finished from two signals: the fence commit answered by an empty-buffer
 * error, and the set of committed items running empty. begin arms the barrier, the notes and
 * handleError update its state, and resolve gives an outcome once both signals hold. Closing
 * clears the ids, flags and counter but keeps the outcome and the pending items.
 */
#include "recognizers/cloud/CloudTranscriptionCommitBarrier.hpp"

#include "platform/text/TextFolding.hpp"

namespace lumora {

void CloudTranscriptionCommitBarrier::begin(std::string commitEventID, std::string fenceEventID)
{
    activeCommitEventID = std::move(commitEventID);
    fenceCommitEventID = std::move(fenceEventID);
    // A failure noted before this point no longer counts, but an item still pending from earlier
    // can yet fail the new commit.
    resolvedOutcome.reset();
    fenceAcknowledged = false;
    sawCommittedSinceBegin = false;
    transcriptionFailed = false;
    uncorrelatedEmptyCommits = 0;
}

void CloudTranscriptionCommitBarrier::noteCommitted(std::string const& itemID)
{
    pendingItemIDs.insert(itemID);
    if (activeCommitEventID) {
        sawCommittedSinceBegin = true;
    }
}

void CloudTranscriptionCommitBarrier::noteItemCompleted(std::string const& itemID) { pendingItemIDs.erase(itemID); }

void CloudTranscriptionCommitBarrier::noteItemFailed(std::string const& itemID)
{
    pendingItemIDs.erase(itemID);
    transcriptionFailed = true;
}

CloudTranscriptionCommitBarrier::Outcome CloudTranscriptionCommitBarrier::resolve()
{
    if (!activeCommitEventID || !fenceAcknowledged || !pendingItemIDs.empty()) {
        return Outcome::pending;
    }
    // Failure outranks the rest: if one item fails and another completes, the outcome is failed.
    auto const outcome = transcriptionFailed ? Outcome::failed
        : sawCommittedSinceBegin             ? Outcome::completed
                                             : Outcome::empty;
    close(outcome);
    return outcome;
}

std::optional<CloudTranscriptionCommitBarrier::Outcome> CloudTranscriptionCommitBarrier::handleError(
    std::optional<std::string> const& eventID, std::string const& code)
{
    // The presence test matters because two empty optionals compare equal: without it, an error
    // naming no event would match an id that is not set.
    bool const namesCommit = eventID && activeCommitEventID == eventID;
    bool const namesFence = eventID && fenceCommitEventID == eventID;
    auto const lowered = text::lowercased(code);
    bool const emptyBuffer = lowered.find("commit") != std::string::npos && lowered.find("empty") != std::string::npos;
    if (!emptyBuffer) {
        if (!namesCommit && !namesFence) {
            return std::nullopt;
        }
        close(Outcome::failed);
        return Outcome::failed;
    }
    if (!activeCommitEventID) {
        return Outcome::pending;
    }
    if (namesFence) {
        fenceAcknowledged = true;
        return resolve();
    }
    // The commit's own empty-buffer error does not settle anything, since the fence has yet to be
    // answered.
    if (namesCommit) {
        return Outcome::pending;
    }
    // The service may report one stray empty buffer of its own; a second, or one after speech was committed, can only
    // be the fence's.
    ++uncorrelatedEmptyCommits;
    // With nothing committed, the first such error leaves the count at 1 and the barrier pending;
    // the second makes it 2 and resolves, to empty if no item is pending or failed.
    if (uncorrelatedEmptyCommits >= 2 || sawCommittedSinceBegin) {
        fenceAcknowledged = true;
        return resolve();
    }
    return Outcome::pending;
}

void CloudTranscriptionCommitBarrier::close(Outcome outcome)
{
    resolvedOutcome = outcome;
    activeCommitEventID.reset();
    fenceCommitEventID.reset();
    fenceAcknowledged = false;
    sawCommittedSinceBegin = false;
    transcriptionFailed = false;
    uncorrelatedEmptyCommits = 0;
}

} // namespace lumora
