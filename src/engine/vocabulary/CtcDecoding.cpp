/*
 * Turns CTC log-probabilities into text, either by taking the best id of a frame or by a prefix
 * beam search that can score whole words with a language model. Both routes end in
 * decodeCtcTokenIds, and the array overloads first copy the first batch into rows. The beam search
 * keeps its prefixes as nodes of one tree per call. For a frame it gathers the next entries in a
 * fresh table, merges those that reach the same prefix, prunes to the beam width, and then gives
 * the surviving extensions their nodes. A word is scored when the next word starts, and a word
 * still open after the last frame is scored before the best beam is chosen.
 */
#include "engine/vocabulary/CtcDecoding.hpp"

#include "engine/foundation/ASRConstants.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

namespace velquor {

namespace {

// The logarithm of probability zero. Adding any finite log-probability to it leaves it unchanged,
// and logAddExp treats it as "no alignment".
constexpr float logZero = -std::numeric_limits<float>::infinity();

bool pieceStartsWord(std::string_view piece) { return piece.starts_with(ASRConstants::sentencePieceWordBoundary); }

// A tab or a scalar of the space-separator category, found at `offset`: its byte length, else 0.
std::size_t decodedTrimmableAt(std::string_view text, std::size_t offset)
{
    auto const c = static_cast<unsigned char>(text[offset]);
    if (c == ' ' || c == '\t') {
        return 1;
    }
    // The space separators beyond ASCII: U+00A0, U+1680, U+2000-200A, U+202F, U+205F, U+3000.
    static constexpr std::array<std::string_view, 17> separators { "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80",
        "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "" };
    for (auto const separator : separators) {
        if (!separator.empty() && text.substr(offset).starts_with(separator)) {
            return separator.size();
        }
    }
    return 0;
}

// Tries lengths 1 to 3, the byte lengths the separators come in. The text is cut at `end` so that
// a match cannot run past it, and the length found must reach exactly to `end`. For
// "a\xE3\x80\x80" with `end` 4, lengths 1 and 2 land on continuation bytes and give 0, and length
// 3 matches at offset 1.
std::size_t decodedTrimmableEndingAt(std::string_view text, std::size_t end)
{
    for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
        if (decodedTrimmableAt(text.substr(0, end), end - length) == length) {
            return length;
        }
    }
    return 0;
}

std::string trimDecodedSpaces(std::string text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto const length = decodedTrimmableAt(text, begin);
        if (length == 0) {
            break;
        }
        begin += length;
    }
    std::size_t end = text.size();
    // Stops at `begin`, so a text of spaces alone, where `begin` has already reached the size,
    // gives "" and the length below cannot wrap around.
    while (end > begin) {
        auto const length = decodedTrimmableEndingAt(text, end);
        if (length == 0) {
            break;
        }
        end -= length;
    }
    return text.substr(begin, end - begin);
}

// NaN compares false with everything, which would break the ordering that sorting candidates
// relies on, and it would spread through the sums of a beam.
float readableLogProb(float value) { return std::isnan(value) ? logZero : value; }

// The first batch of a [batch, frames, tokens] array as rows; nothing for fewer than three dimensions.
CtcFrames ctcFramesOf(lumora::coreml::MLMultiArray const& array)
{
    auto const& shape = array.shape();
    if (shape.size() < 3 || shape[0] < 1) {
        return {};
    }
    auto const frames = shape[1];
    auto const tokens = shape[2];
    CtcFrames rows(static_cast<std::size_t>(frames), std::vector<float>(static_cast<std::size_t>(tokens)));
    // Entry 0 stays 0, which selects the first batch; dimensions after the third stay at their
    // first element too.
    std::vector<std::int64_t> index(shape.size(), 0);
    for (std::int64_t t = 0; t < frames; ++t) {
        index[1] = t;
        for (std::int64_t v = 0; v < tokens; ++v) {
            index[2] = v;
            rows[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)] = static_cast<float>(array.value(index));
        }
    }
    return rows;
}

} // namespace

float CtcBeam::totalAcoustic() const { return logAddExp(pBlank, pNonBlank); }

std::optional<std::int64_t> CtcBeam::lastToken() const
{
    if (prefix.empty()) {
        return std::nullopt;
    }
    return prefix.back();
}

float logAddExp(float a, float b)
{
    // These exits also cover two -infinity inputs, where a - m below would be NaN.
    if (a == logZero) {
        return b;
    }
    if (b == logZero) {
        return a;
    }
    // Taking out the larger term keeps one exponential at 1, so the sum cannot underflow to zero.
    // For a = b = -200, e^-200 is too small for a float, but this gives -200 + ln 2 = -199.31.
    float const m = a <= b ? b : a;
    return m + std::log(std::exp(a - m) + std::exp(b - m));
}

std::string decodeCtcTokenIds(std::vector<std::int64_t> const& ids, CtcVocabulary const& vocabulary)
{
    // The pieces are joined before the scan, so a mark or a multi-byte character whose bytes are
    // spread over several pieces is whole again when it is read.
    std::string joined;
    for (auto const id : ids) {
        if (auto const found = vocabulary.find(id); found != vocabulary.end()) {
            joined += found->second;
        }
    }
    std::string text;
    text.reserve(joined.size());
    std::string_view rest(joined);
    while (!rest.empty()) {
        // Bytes that do not begin a mark are copied one at a time, which keeps multi-byte
        // characters intact. A mark at the start of the output becomes a leading space, which the
        // trim at the end takes off.
        if (pieceStartsWord(rest)) {
            text += ' ';
            rest.remove_prefix(ASRConstants::sentencePieceWordBoundary.size());
        } else {
            text += rest.front();
            rest.remove_prefix(1);
        }
    }
    return trimDecodedSpaces(std::move(text));
}

std::string ctcGreedyDecode(CtcFrames const& logProbs, CtcVocabulary const& vocabulary, std::int64_t blankId)
{
    std::vector<std::int64_t> ids;
    // Ids are indexes from 0, so -1 equals none of them and the first frame cannot count as a
    // repeat.
    std::int64_t previous = -1;
    for (auto const& frame : logProbs) {
        if (frame.empty()) {
            continue;
        }
        std::int64_t best = 0;
        float bestValue = logZero;
        for (std::size_t v = 0; v < frame.size(); ++v) {
            // The strict comparison keeps the lowest id on a tie and passes over NaN. A frame with
            // nothing above -infinity falls back to id 0.
            if (frame[v] > bestValue) {
                bestValue = frame[v];
                best = static_cast<std::int64_t>(v);
            }
        }
        if (best != blankId && best != previous) {
            ids.push_back(best);
        }
        // Blanks are remembered as well, since a blank between two equal tokens makes them two.
        // Best ids 5, 5, blank, 5 give 5, 5: the second is a repeat, the last follows a blank.
        previous = best;
    }
    return decodeCtcTokenIds(ids, vocabulary);
}

std::string ctcGreedyDecode(
    lumora::coreml::MLMultiArray const& logProbs, CtcVocabulary const& vocabulary, std::int64_t blankId)
{
    // Zero tokens per frame make empty rows, which decode to nothing rather than to id 0 at every frame.
    return ctcGreedyDecode(ctcFramesOf(logProbs), vocabulary, blankId);
}

namespace {

// Prefixes are nodes of a tree shared by all beams of one search: a prefix is its parent plus one token, so extending
// or comparing one costs the same however long the output has grown.
class CtcPrefixTree {
public:
    // The empty prefix. Its token is -1 and it is its own parent, so a walk towards the root must
    // stop on reaching it, as ids() does.
    static constexpr std::uint32_t root = 0;

    CtcPrefixTree() { nodes_.push_back({ root, -1 }); }

    std::int64_t token(std::uint32_t node) const { return nodes_[node].token; }
    std::uint32_t parent(std::uint32_t node) const { return nodes_[node].parent; }
    std::uint32_t addChild(std::uint32_t parent, std::int64_t token)
    {
        // The map value is the index the new node is about to get, so the push must follow at once
        // to keep both in step. A pair already present returns its old node, so equal prefixes
        // have equal node numbers.
        auto const [found, added]
            = children_.try_emplace(key(parent, token), static_cast<std::uint32_t>(nodes_.size()));
        if (added) {
            nodes_.push_back({ parent, token });
        }
        return found->second;
    }
    std::vector<std::int64_t> ids(std::uint32_t node) const
    {
        std::vector<std::int64_t> path;
        // The path is read from the last token back to the first, hence the reversal.
        for (; node != root; node = nodes_[node].parent) {
            path.push_back(nodes_[node].token);
        }
        std::reverse(path.begin(), path.end());
        return path;
    }

private:
    struct Node {
        std::uint32_t parent;
        std::int64_t token;
    };
    struct PairHash {
        std::size_t operator()(std::pair<std::uint32_t, std::int64_t> const& pair) const
        {
            // For parents below 1000003, distinct pairs give distinct numbers here: parent 2 and
            // token 3 give 3000011.
            return std::hash<std::int64_t> {}(pair.second * 1000003 + static_cast<std::int64_t>(pair.first));
        }
    };
    static std::pair<std::uint32_t, std::int64_t> key(std::uint32_t parent, std::int64_t token)
    {
        return { parent, token };
    }

    std::vector<Node> nodes_;
    std::unordered_map<std::pair<std::uint32_t, std::int64_t>, std::uint32_t, PairHash> children_;
};

// The text of a word under construction, or the mark that it has outgrown every word of the language model.
struct CtcWordText {
    std::string text;
    // Set once the text has been dropped. It stays set until the word ends, because a word only
    // grows.
    bool beyondModel = false;

    // A word beyond the model has no text but is still a word, so it must not count as empty, or
    // its end would go unscored.
    bool empty() const { return !beyondModel && text.empty(); }
};

// The two acoustic sums are kept apart because a repeat of the last token makes a new token only
// after a blank. lmScore stays outside both and is added for ranking alone, so merging alignments
// does not count it twice.
struct CtcHypothesis {
    std::uint32_t node = CtcPrefixTree::root;
    float pBlank = logZero;
    float pNonBlank = logZero;
    float lmScore = 0;
    CtcWordText word; // the pieces of the word under construction, concatenated
    // Empty until a first word has been completed.
    std::optional<CtcWordText> prevWord;

    float total() const { return logAddExp(pBlank, pNonBlank) + lmScore; }
};

// The entries of the next frame in insertion order, found by prefix. An extension not yet in the tree is keyed by its
// parent and token and becomes a node only if it survives pruning.
class CtcNextBeams {
public:
    struct Key {
        std::uint32_t node; // the prefix, or the parent of a new extension
        std::int64_t token; // -1 for an existing prefix
        bool operator==(Key const&) const = default;
    };

    // The entry for `key`, and whether it was just made.
    std::pair<CtcHypothesis*, bool> entry(Key key)
    {
        // The index holds positions, not pointers, because entries_ may move its elements as it
        // grows. The pointer returned is therefore good only until the next call.
        auto const [found, added] = index_.try_emplace(key, entries_.size());
        if (added) {
            entries_.push_back({ key, {} });
        }
        return { &entries_[found->second].second, added };
    }
    // Mutable, since pruning sets the node of a surviving extension and moves the hypothesis out.
    std::vector<std::pair<Key, CtcHypothesis>>& entries() { return entries_; }

private:
    struct KeyHash {
        std::size_t operator()(Key const& key) const
        {
            return std::hash<std::int64_t> {}(key.token * 1000003 + static_cast<std::int64_t>(key.node));
        }
    };
    std::vector<std::pair<Key, CtcHypothesis>> entries_;
    std::unordered_map<Key, std::size_t, KeyHash> index_;
};

// What one piece does to the word state of a beam. The delta is the score of the word the piece
// completes, 0 when it completes none.
struct CtcWordStep {
    float delta = 0;
    CtcWordText word;
    std::optional<CtcWordText> prevWord;
};

// The model is borrowed and must outlive the search; null turns word scoring off.
struct CtcSearchSettings {
    ARPALanguageModel const* lm;
    float lmWeight;
    float wordBonus;
};

// A word may grow without end when the model makes ending one costly. Past the longest word of the model its text
// cannot match any entry, so it is no longer kept: copying and hashing it would make every frame cost more.
void ctcAppendPiece(CtcSearchSettings const& settings, CtcWordText& word, std::string_view piece)
{
    if (word.beyondModel) {
        return;
    }
    word.text += piece;
    // A text exactly as long as the longest word is kept, as it may still match; one byte more
    // drops it.
    if (word.text.size() > settings.lm->longestWordBytes()) {
        word.text.clear();
        word.beyondModel = true;
    }
}

// Needs a model: ctcStepWord returns earlier without one, and the last pass of the search checks
// for it. The bonus is added per word and is not weighted. A model score of -3 with weight 0.5 and
// bonus 1 gives -0.5.
float ctcWordScore(CtcSearchSettings const& settings, CtcWordText const& word, std::optional<CtcWordText> const& prev)
{
    auto const& lm = *settings.lm;
    float score = 0;
    if (!word.beyondModel && !(prev && prev->beyondModel)) {
        score = lm.score(word.text, prev ? std::optional<std::string_view>(prev->text) : std::nullopt);
    } else if (word.beyondModel) {
        // No entry holds the word: the previous word's back-off and the unknown word's probability.
        float backoff = 0;
        // The back-off stays 0 when there is no previous word, when that word is beyond the model
        // too, or when it is not among the unigrams.
        if (prev && !prev->beyondModel) {
            if (auto const found = lm.unigrams().find(prev->text); found != lm.unigrams().end()) {
                backoff = found->second.backoff();
            }
        }
        score = backoff + ARPALanguageModel::unkLogProb;
    } else {
        // A previous word beyond the model has neither back-off nor bigrams.
        score = lm.score(word.text);
    }
    return settings.lmWeight * score + settings.wordBonus;
}

CtcWordStep ctcStepWord(CtcSearchSettings const& settings, CtcHypothesis const& beam, std::string const& piece)
{
    // Without a model the word state is passed on as it is, so it stays empty for the whole
    // search.
    if (settings.lm == nullptr) {
        return { 0, beam.word, beam.prevWord };
    }
    // A piece without the mark continues the current word and completes nothing. An id missing
    // from the vocabulary comes as an empty piece and leaves the word as it was.
    if (!pieceStartsWord(piece)) {
        CtcWordStep step { 0, beam.word, beam.prevWord };
        ctcAppendPiece(settings, step.word, piece);
        return step;
    }
    CtcWordText rest;
    ctcAppendPiece(settings, rest, std::string_view(piece).substr(ASRConstants::sentencePieceWordBoundary.size()));
    // No word is open, as at the start of the output or after a piece that was the mark alone, so
    // there is nothing to score and the previous word stands.
    if (beam.word.empty()) {
        return { 0, std::move(rest), beam.prevWord };
    }
    // The finished word is scored against the one before it and then takes its place. With "new"
    // open, a marked "york" scores "new", opens "york" and makes "new" the previous word.
    return { ctcWordScore(settings, beam.word, beam.prevWord), std::move(rest), beam.word };
}

// The k best non-blank ids of a frame, by log-probability, lower id first on a tie.
std::vector<std::int64_t> ctcCandidatesOf(std::vector<float> const& frame, std::size_t width, std::int64_t blankId,
    std::size_t k, std::vector<std::int64_t>& scratch)
{
    // The buffer belongs to the caller and is reused from frame to frame to save allocations.
    scratch.clear();
    for (std::size_t v = 0; v < width; ++v) {
        if (static_cast<std::int64_t>(v) != blankId) {
            scratch.push_back(static_cast<std::int64_t>(v));
        }
    }
    auto const value = [&](std::int64_t id) {
        auto const at = static_cast<std::size_t>(id);
        return at < frame.size() ? readableLogProb(frame[at]) : logZero;
    };
    // partial_sort needs its middle within the range, so k is cut to the number of non-blank ids.
    k = std::min(k, scratch.size());
    std::partial_sort(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(k), scratch.end(),
        [&](std::int64_t a, std::int64_t b) { return value(a) > value(b) || (value(a) == value(b) && a < b); });
    return { scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(k) };
}

} // namespace

std::string ctcBeamSearch(CtcFrames const& logProbs, CtcVocabulary const& vocabulary, ARPALanguageModel const* lm,
    std::int64_t beamWidth, float lmWeight, float wordBonus, std::int64_t blankId, std::int64_t tokenCandidates)
{
    if (logProbs.empty() || logProbs.front().empty() || beamWidth < 0 || tokenCandidates < 0) {
        return {};
    }
    CtcSearchSettings const settings { lm, lmWeight, wordBonus };
    // The first frame sets the number of ids for the whole search; entries of a longer frame past
    // it are not candidates.
    auto const width = logProbs.front().size();
    CtcPrefixTree tree;
    std::vector<CtcHypothesis> beams(1);
    // The empty prefix starts with probability 1, ln 1 = 0, as if a blank had just been read.
    // Without it every total would stay at -infinity.
    beams.front().pBlank = 0;
    std::vector<std::int64_t> scratch;
    std::vector<std::tuple<std::uint32_t, std::int64_t, std::uint32_t>> currentBeams; // parent, token, node
    for (auto const& frame : logProbs) {
        // The range check also covers a blank id outside the frame, which then reads as
        // impossible.
        auto const at = [&](std::int64_t id) {
            auto const index = static_cast<std::size_t>(id);
            return id >= 0 && index < frame.size() ? readableLogProb(frame[index]) : logZero;
        };
        float const blank = at(blankId);
        auto const candidates
            = ctcCandidatesOf(frame, width, blankId, static_cast<std::size_t>(tokenCandidates), scratch);
        CtcNextBeams next;
        auto const add
            = [&](CtcNextBeams::Key key, CtcHypothesis const& from, bool toBlank, float x, CtcWordStep const* step) {
                  auto const [entry, added] = next.entry(key);
                  // Word state and lmScore follow from the tokens of the prefix alone, so the
                  // first arrival can set them for later ones, which add only their probability.
                  // For a new extension the node is still the parent here; pruning replaces it.
                  if (added) {
                      entry->node = key.node;
                      entry->lmScore = from.lmScore + (step != nullptr ? step->delta : 0.0F);
                      entry->word = step != nullptr ? step->word : from.word;
                      entry->prevWord = step != nullptr ? step->prevWord : from.prevWord;
                  }
                  auto& field = toBlank ? entry->pBlank : entry->pNonBlank;
                  field = added ? x : logAddExp(field, x);
              };
        // An extension that reaches the prefix of another beam merges with that beam's entry. Only the beams of
        // this frame are looked through, so the cost does not grow with the tree.
        currentBeams.clear();
        for (auto const& beam : beams) {
            if (beam.node != CtcPrefixTree::root) {
                currentBeams.emplace_back(tree.parent(beam.node), tree.token(beam.node), beam.node);
            }
        }
        auto const extensionKey = [&](std::uint32_t node, std::int64_t token) {
            // With beams "a" and "ab", extending "a" by b must land on the entry of "ab". Under a
            // key of its own, the prefix would hold two places in the beam and its probability
            // would be split between them.
            for (auto const& [parent, last, existing] : currentBeams) {
                if (parent == node && last == token) {
                    return CtcNextBeams::Key { existing, -1 };
                }
            }
            return CtcNextBeams::Key { node, token };
        };
        for (auto const& beam : beams) {
            float const acoustic = logAddExp(beam.pBlank, beam.pNonBlank);
            // A blank leaves the prefix as it is, whatever its alignments ended in, so both sums
            // flow into pBlank.
            add({ beam.node, -1 }, beam, true, acoustic + blank, nullptr);
            for (auto const c : candidates) {
                float const p = at(c);
                auto const piece = vocabulary.find(c);
                auto const step
                    = ctcStepWord(settings, beam, piece != vocabulary.end() ? piece->second : std::string());
                // Repeating the last token splits the beam. Alignments ending in that token merge
                // the repeat and keep the prefix; those ending in a blank start a second copy.
                // With 0.3 non-blank, 0.2 blank and a token probability of 0.5, "a" gets 0.15 and
                // "aa" gets 0.10.
                if (beam.node != CtcPrefixTree::root && tree.token(beam.node) == c) {
                    add({ beam.node, -1 }, beam, false, beam.pNonBlank + p, nullptr);
                    add(extensionKey(beam.node, c), beam, false, beam.pBlank + p, &step);
                } else {
                    add(extensionKey(beam.node, c), beam, false, acoustic + p, &step);
                }
            }
        }
        auto& entries = next.entries();
        std::vector<std::size_t> order(entries.size());
        std::iota(order.begin(), order.end(), 0);
        // Indexes are sorted instead of entries, and the stable sort keeps ties in insertion
        // order, so equal totals prune the same way on each run.
        std::stable_sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].second.total() > entries[b].second.total(); });
        order.resize(std::min(order.size(), static_cast<std::size_t>(beamWidth)));
        beams.clear();
        for (auto const index : order) {
            auto& [key, hypothesis] = entries[index];
            // Extensions become nodes after pruning, so the tree grows by at most the beam width
            // per frame. addChild returns the old node when the prefix was in the tree before but
            // had dropped out of the beams.
            if (key.token >= 0) {
                hypothesis.node = tree.addChild(key.node, key.token);
            }
            beams.push_back(std::move(hypothesis));
        }
        // Reached with a beam width of 0, which leaves nothing to extend.
        if (beams.empty()) {
            return {};
        }
    }
    // The last word saw no later word start and has not been scored yet. Its score can change the
    // order of the beams, so the best one is searched for afterwards instead of taking the first.
    if (lm != nullptr) {
        for (auto& beam : beams) {
            if (!beam.word.empty()) {
                beam.lmScore += ctcWordScore(settings, beam.word, beam.prevWord);
            }
        }
    }
    CtcHypothesis const* chosen = nullptr;
    for (auto const& beam : beams) {
        // The strict comparison keeps the earlier beam on a tie, the one that ranked higher after
        // the last frame.
        if (chosen == nullptr || beam.total() > chosen->total()) {
            chosen = &beam;
        }
    }
    return chosen == nullptr ? std::string() : decodeCtcTokenIds(tree.ids(chosen->node), vocabulary);
}

std::string ctcBeamSearch(lumora::coreml::MLMultiArray const& logProbs, CtcVocabulary const& vocabulary,
    ARPALanguageModel const* lm, std::int64_t beamWidth, float lmWeight, float wordBonus, std::int64_t blankId,
    std::int64_t tokenCandidates)
{
    return ctcBeamSearch(
        ctcFramesOf(logProbs), vocabulary, lm, beamWidth, lmWeight, wordBonus, blankId, tokenCandidates);
}

} // namespace velquor
