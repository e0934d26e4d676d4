#pragma once

#include "engine/asr/ASRResult.hpp"
#include "engine/vocabulary/CtcKeywordSpotter.hpp"
#include "engine/vocabulary/CtcTokenizer.hpp"
#include "engine/vocabulary/CustomVocabularyContext.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velquor {

// Whether a token text begins a word: it starts with the word-boundary mark or a space.
bool isWordBoundary(std::string_view token);
// The token text without its first character when it begins a word, else unchanged.
std::string stripWordBoundaryPrefix(std::string_view token);

// Corrects the words of a finished transcript with a custom vocabulary: a word or a short run of words becomes a term
// when its written form is close to the term and the CTC rows of the same audio, with a context-biasing bonus for the
// term, prefer the term's tokens to the heard ones. Runs no model. An immutable value: any number of threads may
// rescore with one rescorer at once.
class VocabularyRescorer {
public:
    struct Config {
        bool useAdaptiveThresholds = true;
        std::int64_t referenceTokenCount = 3;
        std::int64_t shortTermCbwTaperPivot = 1; // below 2 the taper is off
        float shortTermCbwTaperExponent = 2.0F;
        float spotterRescueMinSimilarity = 0.0F;
        float spotterRescueMultiWordMinSimilarity = 0.0F;
        bool spotterRescueEnabled = true;

        // The constants' defaults with the environment's overrides, read once per process on first use.
        static Config const& defaults();

        // The context-biasing weight of a term of `tokenCount` tokens: tapered below the pivot, grown
        // logarithmically above the reference count.
        float adaptiveCbw(float baseCbw, std::int64_t tokenCount) const;
    };

    // One applied replacement.
    struct RescoringResult {
        std::string originalWord; // the replaced words joined with single spaces
        float originalScore = 0;
        std::optional<std::string> replacementWord;
        std::optional<float> replacementScore; // the term's score plus the weight
        bool shouldReplace = false;
        std::string reason;
    };

    struct RescoreOutput {
        std::string text;
        std::vector<RescoringResult> replacements; // in the order applied
        bool wasModified = false;
    };

    struct WordTiming {
        std::string word;
        double startTime = 0; // seconds
        double endTime = 0; // seconds
    };

    struct NormalizedForm {
        std::string normalized;
        std::int64_t wordCount = 0;
        bool operator==(NormalizedForm const&) const = default;
    };

    // The tokenizer is read from `ctcModelDirectory`, or from the default folder of the 110M CTC model. Throws
    // CtcTokenizer::Error (applicationSupportNotFound without a data folder, and the loader's errors).
    static lumora::Task<VocabularyRescorer> create(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary,
        Config config = Config::defaults(), std::optional<std::filesystem::path> ctcModelDirectory = std::nullopt);

    // The transcript with misheard words replaced by vocabulary terms. Without words, rows, or with a frame duration
    // that is not a positive finite number (or times too large to count in frames), the transcript comes back
    // unchanged; otherwise the text is rebuilt from the words, joined with single spaces.
    RescoreOutput ctcTokenRescore(std::string const& transcript, std::vector<TokenTiming> const& tokenTimings,
        CtcDPAlgorithm::Rows const& logProbs, double frameDuration, float cbw, double marginSeconds,
        float minSimilarity) const;

    // Words from token timings: a word-initial token starts a word, other tokens (punctuation too) join the current
    // one; "<blank>", "<pad>" and empty tokens leave no trace.
    static std::vector<WordTiming> makeWordTimings(std::vector<TokenTiming> const& tokenTimings);
    // Lower-cased; letters, marks, numbers, "'" and "-" kept; runs of spaces, tabs and line feeds one space; all else
    // dropped without a space.
    static std::string normalizeForMatching(std::string_view text);
    // 1 - edit distance / longer length, over lower-cased characters; 1 for two empty texts.
    static float stringSimilarity(std::string_view a, std::string_view b);
    // The term's text, the aliases of every term of the same lower-cased text, then its own aliases: normalised,
    // empty and repeated forms left out, in that order.
    std::vector<NormalizedForm> normalizedForms(CustomVocabularyTerm const& term) const;
    // The normalised texts and aliases of every term.
    std::unordered_set<std::string> vocabularyFormSet() const;
    // The term with its first character upper-cased when the word's first character is upper-case and the term's
    // lower-case; otherwise the term unchanged.
    static std::string applyCapitalization(std::string_view word, std::string_view term);

    static std::unordered_set<std::string> const& singleWordStopwords();
    static std::unordered_set<std::string> const& spanStopwords();

    CtcKeywordSpotter const& spotter() const { return spotter_; }
    CustomVocabularyContext const& vocabulary() const { return vocabulary_; }
    Config const& config() const { return config_; }

private:
    struct CTCMatchCandidate {
        std::string originalPhrase;
        std::string vocabTerm;
        std::vector<std::int64_t> vocabTokens;
        float similarity = 0;
        std::int64_t spanLength = 0;
        std::vector<std::int64_t> spanIndices;
        double spanStartTime = 0;
        double spanEndTime = 0;
    };
    struct CTCMatchResult {
        bool shouldReplace = false;
        float originalScore = 0;
        float boostedVocabScore = 0;
        std::string replacement;
        std::string reason;
    };
    struct PendingReplacement {
        CTCMatchCandidate candidate;
        CTCMatchResult result;
        float similarity = 0;
    };
    // The frame data and settings one call passes to every step.
    struct FrameContext {
        CtcDPAlgorithm::Rows const& logProbs;
        double frameDuration;
        float cbw;
        double marginSeconds;
    };

    VocabularyRescorer(
        CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary, CtcTokenizer tokenizer, Config config);

    std::vector<PendingReplacement> collectTermCandidates(std::vector<WordTiming> const& words,
        FrameContext const& frames, float minSimilarity, std::unordered_set<std::string> const& vocabularyForms) const;
    void searchSpans(CustomVocabularyTerm const& term, std::vector<std::int64_t> const& tokens,
        std::vector<NormalizedForm> const& forms, std::vector<WordTiming> const& words, FrameContext const& frames,
        float spanThreshold, std::unordered_set<std::string> const& termForms,
        std::unordered_set<std::string> const& vocabularyForms, std::vector<PendingReplacement>& pending) const;
    void searchWords(CustomVocabularyTerm const& term, std::vector<std::int64_t> const& tokens,
        std::vector<NormalizedForm> const& forms, std::vector<WordTiming> const& words, FrameContext const& frames,
        float termThreshold, std::unordered_set<std::string> const& termForms,
        std::unordered_set<std::string> const& vocabularyForms, std::vector<PendingReplacement>& pending) const;
    CTCMatchResult compareWithCTC(CTCMatchCandidate const& candidate, FrameContext const& frames) const;
    static float shortWordThreshold(std::string_view word, std::string_view termText, float threshold);

    void spotterRescue(std::vector<WordTiming> const& words, FrameContext const& frames,
        std::unordered_set<std::string> const& vocabularyForms, std::vector<PendingReplacement>& pending) const;
    static std::vector<std::int64_t> wordIndices(
        std::vector<WordTiming> const& words, double startTime, double endTime);
    static RescoreOutput applyReplacements(std::vector<PendingReplacement> pending, std::vector<WordTiming> words);
    // Appends a pending replacement when the CTC comparison lets the candidate's term win.
    void proposeIfCtcAgrees(
        CTCMatchCandidate candidate, FrameContext const& frames, std::vector<PendingReplacement>& pending) const;

    CtcKeywordSpotter spotter_;
    CustomVocabularyContext vocabulary_;
    CtcTokenizer ctcTokenizer_;
    Config config_;
};

} // namespace velquor
