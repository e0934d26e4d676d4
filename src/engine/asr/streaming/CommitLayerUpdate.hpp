#pragma once

#include "runtime/Clock.hpp"

#include <optional>
#include <string>

namespace velquor {

// Why the commit layer committed text.
class CommitReason {
public:
    enum class Kind {
        punctuation, // up to and including a mark of a partial text
        debounceTimeout, // the quiet period ran out
        manualCommit, // the client asked
        endOfUtterance, // the client reported the end of an utterance
    };

    // `mark` is the character as it stood in the text.
    static CommitReason punctuation(std::string mark) { return CommitReason(Kind::punctuation, std::move(mark)); }
    static CommitReason debounceTimeout() { return CommitReason(Kind::debounceTimeout, {}); }
    static CommitReason manualCommit() { return CommitReason(Kind::manualCommit, {}); }
    static CommitReason endOfUtterance() { return CommitReason(Kind::endOfUtterance, {}); }

    Kind kind() const noexcept { return kind_; }
    // Empty unless the kind is punctuation.
    std::string const& mark() const noexcept { return mark_; }

    // Same kind and, for punctuation, canonically equivalent marks.
    friend bool operator==(CommitReason const& a, CommitReason const& b);

private:
    CommitReason(Kind kind, std::string mark)
        : kind_(kind)
        , mark_(std::move(mark))
    {
    }

    Kind kind_;
    std::string mark_;
};

// What the commit layer shows after an operation: the committed text, the tentative ghost text after it, and both
// together. An immutable value.
class CommitLayerUpdate {
public:
    CommitLayerUpdate(std::string committedText, std::string ghostText, std::string totalText,
        std::optional<CommitReason> lastCommitReason, lumora::Date timestamp)
        : committedText_(std::move(committedText))
        , ghostText_(std::move(ghostText))
        , totalText_(std::move(totalText))
        , lastCommitReason_(std::move(lastCommitReason))
        , timestamp_(timestamp)
    {
    }

    std::string const& committedText() const noexcept { return committedText_; }
    std::string const& ghostText() const noexcept { return ghostText_; }
    // committedText immediately followed by ghostText.
    std::string const& totalText() const noexcept { return totalText_; }
    // None for a partial text without a mark and for a reset.
    std::optional<CommitReason> const& lastCommitReason() const noexcept { return lastCommitReason_; }
    lumora::Date timestamp() const noexcept { return timestamp_; }

private:
    std::string committedText_;
    std::string ghostText_;
    std::string totalText_;
    std::optional<CommitReason> lastCommitReason_;
    lumora::Date timestamp_;
};

} // namespace velquor
