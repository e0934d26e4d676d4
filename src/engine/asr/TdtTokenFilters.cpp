/*
 * Turns the joint's raw answers into usable values and replaces tokens that do not suit the hinted
 * language. confidenceOf and durationFromBin check single numbers. The two filters change a token
 * and its confidence in place: each looks up text pieces in the vocabulary, removes word-boundary
 * marks, tests the characters that remain and picks the top-K candidate with the highest logit.
 * The new confidence is a softmax over the candidates. When no candidate qualifies, token and
 * confidence stay as they were.
 */
#include "engine/asr/TdtTokenFilters.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/detail/Utf8.hpp"
#include "engine/foundation/ASRConstants.hpp"

#include <algorithm>
#include <cmath>

namespace velquor {
namespace {

bool inRange(char32_t scalar, char32_t low, char32_t high) { return scalar >= low && scalar <= high; }

bool isAsciiLetter(char32_t scalar) { return inRange(scalar, U'A', U'Z') || inRange(scalar, U'a', U'z'); }

// ASCII digits, space and punctuation go with any script; ASCII letters and everything else outside do not.
bool isForeignToNonLatinScript(char32_t scalar) { return !inRange(scalar, 0x20, 0x7F) || isAsciiLetter(scalar); }

// Removes the mark wherever it occurs, not just at the front. The mark is no letter of any script,
// so the character checks should see only the text around it. Bytes are copied one at a time,
// which keeps multi-byte characters intact.
std::string withoutBoundaryMarks(std::string_view piece)
{
    std::string stripped;
    stripped.reserve(piece.size());
    auto const mark = ASRConstants::sentencePieceWordBoundary;
    for (std::size_t i = 0; i < piece.size();) {
        if (piece.substr(i, mark.size()) == mark) {
            i += mark.size();
        } else {
            stripped += piece[i++];
        }
    }
    return stripped;
}

// Text without characters fits all three scripts, since each check looks for an offending
// character.
bool fitsScript(std::string_view text, Script script)
{
    switch (script) {
    case Script::latin:
        return !hasNonLatinCharacter(text);
    case Script::cyrillic:
        return !hasNonCyrillicCharacter(text);
    case Script::greek:
        return !hasNonGreekCharacter(text);
    }
    return false;
}

// Null for an id the vocabulary lacks. The pointer refers into the map, so it holds only while
// that entry stays.
std::string const* pieceOf(TokenVocabulary const& vocabulary, std::int64_t token)
{
    auto const found = vocabulary.find(token);
    return found == vocabulary.end() ? nullptr : &found->second;
}

} // namespace

// applySuppressedTokenFilter uses the set twice: to decide whether a token must go, and to keep
// another listed id from taking its place.
std::unordered_set<std::int64_t> const& suppressedTokenIds()
{
    static std::unordered_set<std::int64_t> const ids { 506, 1502, 575, 1976, 2530, 1180, 3247, 1868, 1050, 7603, 1974,
        5831, 1647, 3109, 924, 4020, 4250, 1714, 4908, 4223, 6167, 2783, 4396, 3357, 4611, 3470, 6843, 4333, 4980, 1491,
        3592, 2681, 1960, 547, 2336, 750, 1842, 3285, 3629, 1103, 4384, 1535, 4421, 5726 };
    return ids;
}

float confidenceOf(float probability)
{
    // Tested before the clamp, which would let a NaN through and turn positive infinity into 1.
    // Thus 1.02 becomes 1, while infinity becomes 0.
    if (!std::isfinite(probability)) {
        return 0;
    }
    return std::clamp(probability, 0.0F, 1.0F);
}

// With bins { 0, 1, 2, 4 }, index 3 gives 4 frames and index 4 throws. The sign is tested first
// because the index is later cast to an unsigned type.
std::int64_t durationFromBin(std::int64_t index, std::span<std::int64_t const> bins)
{
    if (index < 0 || index >= static_cast<std::int64_t>(bins.size())) {
        throw ASRError::processingFailed("Duration bin index out of range: " + std::to_string(index));
    }
    return bins[static_cast<std::size_t>(index)];
}

bool hasNonLatinCharacter(std::string_view text)
{
    auto const scalars = detail::unicodeScalars(text);
    return std::any_of(scalars.begin(), scalars.end(), [](char32_t scalar) {
        // Allows printable ASCII, accented Latin letters and combining marks. "é" (U+00E9) passes;
        // "ж" (U+0436) does not, and neither does a curly apostrophe (U+2019).
        return !(inRange(scalar, 0x20, 0x7F) || inRange(scalar, 0xA0, 0x24F) || inRange(scalar, 0x300, 0x36F)
            || inRange(scalar, 0x1E00, 0x1EFF));
    });
}

bool hasNonCyrillicCharacter(std::string_view text)
{
    auto const scalars = detail::unicodeScalars(text);
    // "ж" and "2024" pass, but one ASCII letter is enough to make the text foreign, and so is an
    // accented Latin letter such as "é".
    return std::any_of(scalars.begin(), scalars.end(),
        [](char32_t scalar) { return !inRange(scalar, 0x400, 0x4FF) && isForeignToNonLatinScript(scalar); });
}

bool hasNonGreekCharacter(std::string_view text)
{
    auto const scalars = detail::unicodeScalars(text);
    return std::any_of(scalars.begin(), scalars.end(), [](char32_t scalar) {
        // The first range takes in combining marks as well as Greek letters; the second covers
        // letters with polytonic accents.
        return !inRange(scalar, 0x300, 0x3FF) && !inRange(scalar, 0x1F00, 0x1FFF) && isForeignToNonLatinScript(scalar);
    });
}

std::optional<std::pair<std::int64_t, float>> bestTokenInScript(std::span<std::int64_t const> tokenIds,
    std::span<float const> logits, TokenVocabulary const& vocabulary, Script script)
{
    // Guards against lists of unequal length; only positions that have both an id and a logit
    // count.
    auto const n = std::min(tokenIds.size(), logits.size());
    std::optional<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i) {
        auto const* piece = pieceOf(vocabulary, tokenIds[i]);
        // Without a piece the script cannot be judged, so the candidate is passed over.
        if (piece == nullptr) {
            continue;
        }
        auto const stripped = withoutBoundaryMarks(*piece);
        // A piece made only of boundary marks has no characters to object to and fits any script.
        if (!stripped.empty() && !fitsScript(stripped, script)) {
            continue;
        }
        if (!kept || logits[i] > logits[*kept]) {
            kept = i;
        }
    }
    if (!kept) {
        return std::nullopt;
    }
    auto const id = tokenIds[*kept];
    // A kept candidate proves that n is at least 1, so the maximum exists.
    auto const largest = *std::max_element(logits.begin(), logits.begin() + static_cast<std::ptrdiff_t>(n));
    if (!std::isfinite(largest)) {
        return std::pair { id, 0.0F };
    }
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Subtracting the largest logit keeps each exponential at 1 or below, so large logits
        // cannot overflow. Unfit candidates count in the sum too: for logits 2, 1, 0 with the
        // second kept, the result is 0.368 / 1.503, about 0.245.
        sum += std::exp(static_cast<double>(logits[i]) - largest);
    }
    auto const probability = sum > 0 ? std::exp(static_cast<double>(logits[*kept]) - largest) / sum : 0.0;
    return std::pair { id, confidenceOf(static_cast<float>(probability)) };
}

void applyScriptFilter(std::int64_t& token, float& confidence, std::optional<std::vector<std::int64_t>> const& topKIds,
    std::optional<std::vector<float>> const& topKLogits, std::optional<Language> language,
    TokenVocabulary const* vocabulary, std::int64_t blankId)
{
    // Blank carries no text to judge, and without a hint, a vocabulary or candidates there is
    // nothing to compare or choose.
    if (token == blankId || !language || vocabulary == nullptr || !topKIds || !topKLogits || topKIds->empty()
        || vocabulary->empty()) {
        return;
    }
    auto const* piece = pieceOf(*vocabulary, token);
    if (piece == nullptr) {
        return;
    }
    auto const stripped = withoutBoundaryMarks(*piece);
    auto const hinted = script(*language);
    // A token that already fits keeps the joint's own probability; only a replacement gets the
    // softmax value.
    if (stripped.empty() || fitsScript(stripped, hinted)) {
        return;
    }
    if (auto const best = bestTokenInScript(*topKIds, *topKLogits, *vocabulary, hinted)) {
        token = best->first;
        confidence = confidenceOf(best->second);
    }
}

// Acts only on listed ids and, unlike the script filter, takes no language: the replacement must
// be latin, so the caller decides when this applies.
void applySuppressedTokenFilter(std::int64_t& token, float& confidence, std::span<std::int64_t const> topKIds,
    std::span<float const> topKLogits, TokenVocabulary const& vocabulary, std::int64_t blankId)
{
    auto const& suppressed = suppressedTokenIds();
    if (token == blankId || !suppressed.contains(token)) {
        return;
    }
    auto const n = std::min(topKIds.size(), topKLogits.size());
    std::optional<std::size_t> kept;
    for (std::size_t j = 0; j < n; ++j) {
        auto const candidate = topKIds[j];
        // Neither blank nor another suppressed id may step in, even with the highest logit.
        if (candidate == blankId || suppressed.contains(candidate)) {
            continue;
        }
        auto const* piece = pieceOf(vocabulary, candidate);
        if (piece == nullptr || hasNonLatinCharacter(withoutBoundaryMarks(*piece))) {
            continue;
        }
        // The strict comparison keeps the earlier candidate on a tie.
        if (!kept || topKLogits[j] > topKLogits[*kept]) {
            kept = j;
        }
    }
    if (!kept) {
        return;
    }
    // Maximum and sum run over the whole logit list, not just the first n; with lists of equal
    // length, which runJointDecision ensures, that is the same.
    auto const largest = *std::max_element(topKLogits.begin(), topKLogits.end());
    double sum = 0;
    for (auto const logit : topKLogits) {
        sum += std::exp(static_cast<double>(logit) - largest);
    }
    token = topKIds[*kept];
    auto const probability = sum > 0 ? std::exp(static_cast<double>(topKLogits[*kept]) - largest) / sum : 0.0;
    // A logit that is not a number must not reach the score.
    confidence = std::isfinite(probability) ? static_cast<float>(probability) : 0.0F;
}

} // namespace velquor
