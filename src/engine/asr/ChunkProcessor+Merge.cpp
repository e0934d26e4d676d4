/*
 * Turns decoder output into tokens, joins the token streams of overlapping windows and assembles
 * the final result. A join first looks for a long unbroken run of equal tokens in the overlap,
 * then for a common subsequence, and cuts at the midpoint when neither can be used. Two tables
 * derived from the vocabulary steer it: one names the tokens before which a cut splits no word,
 * the other lets pieces that differ only in case match. A later pass over the words removes
 * neighbours repeated in another case.
 */
#include "engine/asr/ChunkProcessor.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrManager.hpp"
#include "engine/asr/detail/Utf8.hpp"
#include "engine/foundation/ASRConstants.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace velquor {
namespace {

constexpr double frameSeconds = ASRConstants::secondsPerEncoderFrame;
constexpr std::string_view wordMark = ASRConstants::sentencePieceWordBoundary;

double startOf(ChunkToken const& token) { return static_cast<double>(token.timestamp) * frameSeconds; }
// Every token counts as one frame long here, whatever duration the decoder gave it, so tokens on
// consecutive frames touch without overlapping.
double endOf(ChunkToken const& token) { return startOf(token) + frameSeconds; }

bool startsWord(std::string_view text) { return text.starts_with(wordMark) || text.starts_with(' '); }

bool isPunctuationOrSymbol(char32_t scalar)
{
    auto const mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// Unlike the test above, this one leaves symbols out, so trimming keeps the "$" of "$5" and the
// "++" of "C++".
bool isPunctuationOrWhitespace(char32_t scalar)
{
    auto const c = static_cast<UChar32>(scalar);
    return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0 || u_isUWhiteSpace(c) || c == '\n' || c == '\r' || c == 0x85;
}

// The root locale keeps the result the same on every machine; under Turkish rules "I" would become
// a dotless i.
std::string lowercased(std::string const& text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Canonically equivalent texts compare equal.
std::string canonical(std::string const& text)
{
    UErrorCode status = U_ZERO_ERROR;
    auto const* nfc = icu::Normalizer2::getNFCInstance(status);
    // When the normalizer is unavailable the text is used as it is, and comparisons fall back to
    // plain bytes.
    if (U_FAILURE(status)) {
        return text;
    }
    auto const normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) {
        return text;
    }
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

// Strips punctuation and white space from both ends only: "(don't)," gives "don't". Text made of
// nothing else gives an empty string, which the duplicate pass treats as no word.
std::string trimmedCore(std::string const& text)
{
    auto const scalars = detail::unicodeScalars(text);
    std::size_t first = 0;
    auto last = scalars.size();
    while (first < last && isPunctuationOrWhitespace(scalars[first])) {
        ++first;
    }
    while (last > first && isPunctuationOrWhitespace(scalars[last - 1])) {
        --last;
    }
    icu::UnicodeString core;
    for (auto i = first; i < last; ++i) {
        core.append(static_cast<UChar32>(scalars[i]));
    }
    std::string out;
    core.toUTF8String(out);
    return out;
}

bool firstIsLetter(std::string const& text)
{
    auto const scalars = detail::unicodeScalars(text);
    return !scalars.empty() && u_isalpha(static_cast<UChar32>(scalars.front()));
}

// The optional must hold a set; callers test it first.
bool inSet(std::optional<std::set<std::int64_t>> const& set, ChunkToken const& token)
{
    return set->contains(token.tokenId);
}

struct Word {
    std::size_t firstToken = 0; // the word's tokens run from here to the next word's first
    // The word's text without outer punctuation, in normalized form; empty for a word that is
    // punctuation only.
    std::string core;
    std::int64_t startTimestamp = 0;
    bool endsSentence = false;
};

} // namespace

// Stops at the shortest input, so surplus entries in the longer arrays are dropped silently.
std::vector<ChunkToken> ChunkProcessor::zipTokens(std::span<std::int64_t const> ids,
    std::span<std::int64_t const> timestamps, std::span<float const> confidences,
    std::span<std::int64_t const> durations)
{
    auto const count = std::min({ ids.size(), timestamps.size(), confidences.size(), durations.size() });
    std::vector<ChunkToken> tokens;
    tokens.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        tokens.push_back({ ids[i], timestamps[i], confidences[i], durations[i] });
    }
    return tokens;
}

// Ids, timestamps and confidences must have equal lengths, otherwise this throws. Durations are
// optional.
std::vector<ChunkToken> ChunkProcessor::tokensOf(TdtHypothesis const& hypothesis, std::int64_t encoderLength)
{
    if (hypothesis.ySequence.empty() || encoderLength == 0) {
        return {};
    }
    auto const count = hypothesis.ySequence.size();
    if (hypothesis.timestamps.size() != count || hypothesis.tokenConfidences.size() != count) {
        throw ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned");
    }
    auto durations = hypothesis.tokenDurations;
    if (durations.size() != count) {
        // Zeros stand in for missing durations; otherwise zipTokens would cut the tokens down to
        // the shorter array.
        durations.assign(count, 0);
    }
    return zipTokens(hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences, durations);
}

// Two ids are the same token when equal or when both map to one case-variant id; an id absent from
// the map matches only itself. The time limit is exclusive: with a tolerance of 1 s, starts 0.96 s
// apart match and starts 1.04 s apart do not.
bool ChunkProcessor::tokensMatch(
    IndexedToken const& a, IndexedToken const& b, std::optional<CaseVariantIds> const& caseVariantIds, double tolerance)
{
    bool sameToken = a.token.tokenId == b.token.tokenId;
    if (!sameToken && caseVariantIds && !caseVariantIds->empty()) {
        auto const first = caseVariantIds->find(a.token.tokenId);
        auto const second = caseVariantIds->find(b.token.tokenId);
        sameToken
            = first != caseVariantIds->end() && second != caseVariantIds->end() && first->second == second->second;
    }
    return sameToken && std::abs(a.start - b.start) < tolerance;
}

// Both streams must be in time order, because the last left token and the first right token are
// taken as the edges of the overlap.
std::vector<ChunkToken> ChunkProcessor::mergeTokenStreams(std::vector<ChunkToken> const& left,
    std::vector<ChunkToken> const& right, std::optional<std::set<std::int64_t>> const& boundaryTokenIds,
    std::optional<CaseVariantIds> const& caseVariantIds) const
{
    if (left.empty()) {
        return right;
    }
    if (right.empty()) {
        return left;
    }
    auto const leftEnd = endOf(left.back());
    auto const rightStart = startOf(right.front());
    // The streams do not overlap, so nothing can be duplicated and they are simply joined.
    if (rightStart >= leftEnd) {
        auto joined = left;
        joined.insert(joined.end(), right.begin(), right.end());
        return joined;
    }
    // The overlap is widened by this margin on both sides. If left ends at 100 s, right starts at
    // 98 s and the margin is 2 s, left tokens ending after 96 s and right tokens starting before
    // 102 s are compared.
    auto const g = overlapSeconds_;
    std::vector<IndexedToken> leftOverlap;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (endOf(left[i]) > rightStart - g) {
            // The position in the full stream is stored along with the token, because
            // mergeAlignedOverlap cuts the full streams, not these lists.
            leftOverlap.push_back({ static_cast<std::int64_t>(i), left[i], startOf(left[i]), endOf(left[i]) });
        }
    }
    std::vector<IndexedToken> rightOverlap;
    for (std::size_t j = 0; j < right.size(); ++j) {
        if (startOf(right[j]) < leftEnd + g) {
            rightOverlap.push_back({ static_cast<std::int64_t>(j), right[j], startOf(right[j]), endOf(right[j]) });
        }
    }
    // A single token on either side is too little evidence for an alignment.
    if (leftOverlap.size() <= 1 || rightOverlap.size() <= 1) {
        return mergeAtMidpoint(left, right, boundaryTokenIds, leftEnd, rightStart);
    }
    auto const tolerance = 0.5 * g;
    auto const matches
        = [&](IndexedToken const& a, IndexedToken const& b) { return tokensMatch(a, b, caseVariantIds, tolerance); };
    // The run must cover about half of the left overlap: 3 tokens need a run of 1, 4 need 2 and 9
    // need 4.
    auto const minRun = leftOverlap.size() < 4 ? std::size_t { 1 } : leftOverlap.size() / 2;
    std::size_t bestLength = 0;
    std::size_t bestLeft = 0;
    std::size_t bestRight = 0;
    // Tries every pair of starting points and keeps the longest unbroken run; on a tie the first
    // one found stays.
    for (std::size_t i = 0; i < leftOverlap.size(); ++i) {
        for (std::size_t j = 0; j < rightOverlap.size(); ++j) {
            std::size_t length = 0;
            while (i + length < leftOverlap.size() && j + length < rightOverlap.size()
                && matches(leftOverlap[i + length], rightOverlap[j + length])) {
                ++length;
            }
            if (length > bestLength) {
                bestLength = length;
                bestLeft = i;
                bestRight = j;
            }
        }
    }
    std::vector<SequenceMatch> pairs;
    if (bestLength >= minRun && bestLength > 0) {
        for (std::size_t m = 0; m < bestLength; ++m) {
            pairs.push_back({ static_cast<std::int64_t>(bestLeft + m), static_cast<std::int64_t>(bestRight + m), 1 });
        }
    } else {
        // No run was long enough, so matches with differing tokens between them are accepted, as
        // long as their order is the same on both sides.
        pairs = longestCommonSubsequenceMatches<IndexedToken>(leftOverlap, rightOverlap, matches);
        if (pairs.empty()) {
            return mergeAtMidpoint(left, right, boundaryTokenIds, leftEnd, rightStart);
        }
    }
    return mergeAlignedOverlap(pairs, leftOverlap, rightOverlap, left, right, boundaryTokenIds);
}

// Left supplies the tokens that start before the middle of the overlap and right those from it on:
// a left end of 100 s and a right start of 98 s cut at 99 s. With boundary ids, both cuts then
// move to word starts.
std::vector<ChunkToken> ChunkProcessor::mergeAtMidpoint(std::vector<ChunkToken> const& left,
    std::vector<ChunkToken> const& right, std::optional<std::set<std::int64_t>> const& boundaryTokenIds, double leftEnd,
    double rightStart)
{
    auto const mid = (leftEnd + rightStart) / 2;
    auto const firstFrom = [mid](std::vector<ChunkToken> const& stream) {
        return static_cast<std::size_t>(std::find_if(stream.begin(), stream.end(), [mid](auto const& t) {
            return startOf(t) >= mid;
        }) - stream.begin());
    };
    auto i = firstFrom(left);
    auto d = firstFrom(right);
    if (boundaryTokenIds) {
        // The left cut moves forward to the next word start so that a word under way is finished.
        // If none follows, the rest of left is kept.
        if (i > 0 && i < left.size()) {
            while (i < left.size() && !inSet(boundaryTokenIds, left[i])) {
                ++i;
            }
        }
        if (d < right.size()) {
            // The right cut skips the remainder of a word that began before the midpoint. If no
            // word start follows, it stays where it was, since moving it to the end would lose the
            // rest of the stream.
            auto next = d;
            while (next < right.size() && !inSet(boundaryTokenIds, right[next])) {
                ++next;
            }
            if (next < right.size()) {
                d = next;
            }
        }
    }
    std::vector<ChunkToken> merged(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(i));
    merged.insert(merged.end(), right.begin() + static_cast<std::ptrdiff_t>(d), right.end());
    return merged;
}

// Needs at least one pair, in ascending order on both sides. The result is left up to the first
// match, the matched tokens as left has them, the fuller side of each gap between matches, and
// right after the last match.
std::vector<ChunkToken> ChunkProcessor::mergeAlignedOverlap(std::vector<SequenceMatch> const& pairs,
    std::vector<IndexedToken> const& leftOverlap, std::vector<IndexedToken> const& rightOverlap,
    std::vector<ChunkToken> const& left, std::vector<ChunkToken> const& right,
    std::optional<std::set<std::int64_t>> const& boundaryTokenIds)
{
    std::vector<std::size_t> li;
    std::vector<std::size_t> ri;
    for (auto const& pair : pairs) {
        // The pairs index the overlap lists; these lines translate them to positions in the full
        // streams.
        li.push_back(static_cast<std::size_t>(leftOverlap[static_cast<std::size_t>(pair.leftStartIndex)].index));
        ri.push_back(static_cast<std::size_t>(rightOverlap[static_cast<std::size_t>(pair.rightStartIndex)].index));
    }
    auto const slice = [](std::vector<ChunkToken> const& stream, std::size_t from, std::size_t to) {
        return std::vector<ChunkToken>(stream.begin() + static_cast<std::ptrdiff_t>(from),
            stream.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)));
    };
    auto merged = slice(left, 0, li[0]);
    for (std::size_t k = 0; k < li.size(); ++k) {
        merged.push_back(left[li[k]]);
        if (k + 1 < li.size()) {
            auto const leftGap = slice(left, li[k] + 1, li[k + 1]);
            auto const rightGap = slice(right, ri[k] + 1, ri[k + 1]);
            // The side with more tokens in the gap wins, on the view that the other one missed
            // some; left wins a tie.
            auto const& chosen = rightGap.size() > leftGap.size() ? rightGap : leftGap;
            merged.insert(merged.end(), chosen.begin(), chosen.end());
        }
    }
    auto const m = ri.back() + 1;
    if (m >= right.size()) {
        return merged;
    }
    auto const appendRightFrom = [&](std::size_t from) {
        merged.insert(merged.end(), right.begin() + static_cast<std::ptrdiff_t>(from), right.end());
    };
    // The next right token starts a word, or there are no boundary ids, so right can go on
    // directly after the last match.
    if (!boundaryTokenIds || inSet(boundaryTokenIds, right[m])) {
        appendRightFrom(m);
        return merged;
    }
    // The right stream goes on with the word of the last matched token: take that word whole from the right.
    std::optional<std::size_t> wordStart;
    // Walks back from the last matched token to index 0 inclusive; testing before the decrement
    // keeps the unsigned index from wrapping inside the body.
    for (auto s = ri.back() + 1; s-- > 0;) {
        if (inSet(boundaryTokenIds, right[s])) {
            wordStart = s;
            break;
        }
    }
    auto const lastBoundary = std::find_if(
        merged.rbegin(), merged.rend(), [&](ChunkToken const& token) { return inSet(boundaryTokenIds, token); });
    if (wordStart && lastBoundary != merged.rend()) {
        // A reverse iterator's base() lies one past the element found, so std::prev points at the
        // boundary token itself. If the merged stream ends in "play" and right has "play" + "ing",
        // the old "play" is removed before right's whole word is added.
        merged.erase(std::prev(lastBoundary.base()), merged.end());
        appendRightFrom(*wordStart);
        return merged;
    }
    // One side has no word start to go back to. Left then finishes its own word from its own
    // tokens, and right joins in at its next word start.
    for (auto i = li.back() + 1; i < left.size() && !inSet(boundaryTokenIds, left[i]); ++i) {
        merged.push_back(left[i]);
    }
    auto from = m;
    while (from < right.size() && !inSet(boundaryTokenIds, right[from])) {
        ++from;
    }
    // Without a later word start, right continues from just after the match so that its remaining
    // tokens are not lost.
    appendRightFrom(from < right.size() ? from : m);
    return merged;
}

// Anything other than punctuation and symbols counts, including digits and spaces; an empty text
// has no such character.
bool ChunkProcessor::containsWordCharacter(std::string const& text)
{
    auto const scalars = detail::unicodeScalars(text);
    return std::any_of(scalars.begin(), scalars.end(), [](char32_t c) { return !isPunctuationOrSymbol(c); });
}

// Ids before which a stream may be cut without splitting a word: pieces that open a word, and
// pieces of pure punctuation or symbols such as "," or "?". An empty vocabulary yields no set, and
// merges then cut at any token.
std::optional<std::set<std::int64_t>> ChunkProcessor::wordBoundaryTokenIds(TokenVocabulary const& vocabulary)
{
    if (vocabulary.empty()) {
        return std::nullopt;
    }
    std::set<std::int64_t> ids;
    for (auto const& [id, text] : vocabulary) {
        if (!text.empty() && (startsWord(text) || !containsWordCharacter(text))) {
            ids.insert(id);
        }
    }
    return ids;
}

// Maps every piece that has case variants to one shared id. If " The" has id 12 and " the" id 40,
// both map to 40, because its text is already lower case; if no variant is lower case, the
// smallest id is used. Pieces without variants are left out.
std::optional<ChunkProcessor::CaseVariantIds> ChunkProcessor::caseVariantIds(TokenVocabulary const& vocabulary)
{
    if (vocabulary.empty()) {
        return std::nullopt;
    }
    std::map<std::string, std::vector<std::int64_t>> groups;
    for (auto const& [id, text] : vocabulary) {
        groups[lowercased(text)].push_back(id);
    }
    CaseVariantIds map;
    for (auto& [lower, ids] : groups) {
        if (ids.size() < 2) {
            continue;
        }
        // Sorting makes the chosen id independent of the order in which the vocabulary is walked.
        std::sort(ids.begin(), ids.end());
        auto const exact = std::find_if(ids.begin(), ids.end(), [&](auto id) { return vocabulary.at(id) == lower; });
        auto const canonicalId = exact != ids.end() ? *exact : ids.front();
        for (auto const id : ids) {
            map.emplace(id, canonicalId);
        }
    }
    if (map.empty()) {
        return std::nullopt;
    }
    return map;
}

void ChunkProcessor::sortByTimestamp(std::vector<ChunkToken>& tokens)
{
    auto const earlier = [](auto const& a, auto const& b) { return a.timestamp < b.timestamp; };
    // A merged stream is almost always in order already: checking costs one pass where sorting grows faster than the
    // recording.
    if (!std::is_sorted(tokens.begin(), tokens.end(), earlier)) {
        // A stable sort keeps tokens of the same frame in their merged order, so the pieces of a
        // word are not swapped.
        std::stable_sort(tokens.begin(), tokens.end(), earlier);
    }
}

// Groups the tokens into words and compares each word with the last one kept. Of two neighbours
// that differ only in case and lie close together one is dropped, with all its tokens: both "the
// The" and "The the" leave "the". Exact repeats such as "that that" stay, since they may have been
// spoken.
std::vector<ChunkToken> ChunkProcessor::removeCaseVariantDuplicates(
    std::vector<ChunkToken> tokens, TokenVocabulary const& vocabulary) const
{
    if (vocabulary.empty() || tokens.size() < 2) {
        return tokens;
    }
    // Converted to frames, the unit of the timestamps: 2 s with frames of 0.08 s allow a gap of
    // 25.
    auto const maxGap = std::lround(overlapSeconds_ / frameSeconds);
    std::vector<Word> words;
    std::vector<std::string> texts;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        auto const found = vocabulary.find(tokens[t].tokenId);
        // An id missing from the vocabulary counts as an empty piece: it joins the current word
        // and is kept or dropped with it.
        std::string_view piece = found != vocabulary.end() ? std::string_view(found->second) : std::string_view();
        // The first token opens a word even without a word mark, so texts.back() below is valid.
        if (words.empty() || startsWord(piece)) {
            words.push_back({ t, {}, tokens[t].timestamp, false });
            texts.emplace_back();
        }
        if (piece.starts_with(wordMark)) {
            piece.remove_prefix(wordMark.size());
        } else if (piece.starts_with(' ')) {
            piece.remove_prefix(1);
        }
        texts.back() += piece;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i].core = canonical(trimmedCore(texts[i]));
        auto const& text = texts[i];
        // Read from the untrimmed text, because the core has already lost its closing punctuation.
        words[i].endsSentence = !text.empty() && std::string_view(".?!:").find(text.back()) != std::string_view::npos;
    }
    std::vector<bool> keep(words.size(), true);
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto const& word = words[i];
        // With no earlier word, a word of punctuation only, or an exact repeat, there is nothing
        // to remove, and the word becomes the new reference.
        if (!previous || word.core.empty() || words[*previous].core.empty() || word.core == words[*previous].core) {
            previous = i;
            continue;
        }
        auto const& before = words[*previous];
        auto const lower = canonical(lowercased(word.core));
        auto const beforeLower = canonical(lowercased(before.core));
        if (lower != beforeLower) {
            // The words differ in more than case, so both stay.
            previous = i;
        } else if (!firstIsLetter(word.core) || before.endsSentence
            || word.startTimestamp - before.startTimestamp > maxGap) {
            // Also no duplicate: the word does not begin with a letter, a new sentence starts
            // after the earlier one, or the two are further apart than the allowed gap.
            previous = i;
        } else if (word.core != lower) {
            // The later word has capitals and goes, whatever the case of the earlier one. The
            // reference does not move, so a third variant is compared with the word that stayed.
            keep[i] = false;
        } else if (before.core == beforeLower) {
            keep[i] = false;
        } else {
            // The later word is all lower case and the earlier one is not, so the earlier one goes
            // and the later one becomes the reference.
            keep[*previous] = false;
            previous = i;
        }
    }
    // Kept words move down in place: a second stream as long as the recording would be fresh memory to fault in.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto const end = i + 1 < words.size() ? words[i + 1].firstToken : tokens.size();
        for (auto t = words[i].firstToken; keep[i] && t < end; ++t) {
            // Writing into the same vector is possible because `kept` never runs ahead of `t`, so
            // no token is overwritten before it has been read.
            tokens[kept++] = tokens[t];
        }
    }
    // Cuts off the leftover entries behind the last kept token.
    tokens.resize(kept);
    return tokens;
}

// Splits the tokens back into the parallel arrays that the manager's calls take, all with the same
// length and order.
ASRResult ChunkProcessor::assemble(
    AsrManager const& manager, std::vector<ChunkToken> const& tokens, std::chrono::nanoseconds startUptime) const
{
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> timestamps;
    std::vector<float> confidences;
    std::vector<std::int64_t> durations;
    for (auto const& token : tokens) {
        ids.push_back(token.tokenId);
        timestamps.push_back(token.timestamp);
        confidences.push_back(token.confidence);
        durations.push_back(token.duration);
    }
    ASRResult result;
    result.processingTime = manager.secondsSince(startUptime);
    result.text = manager.textFromTokens(ids);
    result.tokenTimings = manager.buildTokenTimings(ids, timestamps, confidences, durations);
    // Text of white space alone counts as empty when the confidence is computed.
    bool const textIsEmpty = result.text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
    result.confidence = manager.averageConfidence(static_cast<std::int64_t>(ids.size()), textIsEmpty, confidences);
    // Taken from the length of the whole recording, so silence after the last token is included.
    result.duration = static_cast<double>(totalSamples_) / static_cast<double>(manager.config().sampleRate);
    return result;
}

} // namespace velquor
