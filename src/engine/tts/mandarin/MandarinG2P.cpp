/*
 * Turns Chinese text into a phoneme string in stages. phonemize captures the shared tables and the
 * current lexicon, and phonemizedText then normalises the text and lets G2PSegmenter cut it into
 * an ordered list of segments plus a list of characters with several readings. If a polyphone
 * model is present, its labels replace those characters' segments in place. assembledG2POutput
 * finally walks the segments, gathering syllables until something else interrupts them, and writes
 * each stretch after erhua and tone sandhi. Segment indices tie the stages together, so the list
 * must not be reordered or shortened in between.
 */
#include "engine/tts/mandarin/MandarinG2P.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/mandarin/MandarinBopomofoMap.hpp"
#include "engine/tts/mandarin/MandarinNumberNormalizer.hpp"
#include "engine/tts/mandarin/MandarinPolyphoneCatalog.hpp"
#include "engine/tts/mandarin/MandarinToneSandhi.hpp"
#include "engine/tts/text/detail/TextScalars.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

namespace velquor {

namespace {

using lumora::text::CharacterView;
using SyllableList = std::vector<MandarinPinyinNormalizer::Syllable>;

AppLogger const& g2pLogger()
{
    static AppLogger const shared("MandarinG2P");
    return shared;
}

// Uses the aliasing constructor with an empty owner: the pointer is non-null and tests true
// although nothing is counted. A missing lexicon can therefore be stored as an ordinary one and
// dereferenced without a null check.
std::shared_ptr<MandarinCustomLexicon const> g2pEmptyLexicon()
{
    // Not owned: the empty lexicon lives as long as the process.
    return { std::shared_ptr<void> {}, &MandarinCustomLexicon::empty() };
}

VovoziVerError g2pFailure(std::string message) { return VovoziVerError::inputProcessingFailed(std::move(message)); }

// An empty result means the character has no mapping, and the caller then handles it as white
// space or copies it.
std::string_view g2pMappedPunctuation(std::string_view character)
{
    static std::pair<std::string_view, std::string_view> const table[] = {
        { "\uFF0C", "," },
        { "\u3001", "," },
        { "\u3002", "." },
        { "\uFF01", "!" },
        { "\uFF1F", "?" },
        { "\uFF1B", ";" },
        { "\uFF1A", ":" },
        { "\uFF08", "(" },
        { "\uFF09", ")" },
        { "\uFF0F", "/" },
        { "\u300C", "\u201C" },
        { "\u300E", "\u201C" },
        { "\u300D", "\u201D" },
        { "\u300F", "\u201D" },
    };
    for (auto const& [from, to] : table) {
        if (character == from)
            return to;
    }
    return {};
}

// Full-width punctuation to ASCII, each run of white space to one space, both ends trimmed.
std::string g2pNormalizedText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    CharacterView const chars(text);
    bool inWhitespace = false;
    for (std::size_t i = 0; i < chars.count(); ++i) {
        auto const c = chars[i];
        if (auto const mapped = g2pMappedPunctuation(c); !mapped.empty()) {
            out += mapped;
            // Clearing the flag lets a space that follows punctuation through: "你好， 世界" becomes
            // "你好, 世界".
            inWhitespace = false;
        } else if (lumora::text::isWhitespace(c)) {
            // Leading white space writes nothing because out is still empty. Trailing white space
            // leaves one space, which the final trim removes.
            if (!inWhitespace && !out.empty())
                out += ' ';
            inWhitespace = true;
        } else {
            out += c;
            inWhitespace = false;
        }
    }
    return std::string(detail::trimmedWhitespaceAndNewlines(out));
}

// The text's characters, and the same characters in NFC for the dictionary's and the lexicon's keys.
class G2PCharacters {
public:
    // Keeps only a view of the text, which must outlive this object. The offsets hold one entry
    // more than there are characters, so key() can take the end of the last one.
    explicit G2PCharacters(std::string_view text)
        : view_(text)
    {
        auto whole = lumora::text::nfc(text);
        // Text already in NFC can share the view's own offsets, so no character has to be
        // normalised separately.
        if (whole == text) {
            keys_ = std::move(whole);
            for (std::size_t i = 0; i <= view_.count(); ++i)
                keyOffsets_.push_back(view_.offset(i));
            return;
        }
        // Normalising can change byte lengths, so key offsets are recorded per character. For
        // U+2F800 followed by "好", the view's offsets are 0, 4, 7, but the first character becomes
        // the three-byte U+4E3D and the key offsets are 0, 3, 6.
        for (std::size_t i = 0; i < view_.count(); ++i) {
            keyOffsets_.push_back(keys_.size());
            keys_ += lumora::text::nfc(view_[i]);
        }
        keyOffsets_.push_back(keys_.size());
    }

    std::size_t count() const { return view_.count(); }
    std::string_view operator[](std::size_t i) const { return view_[i]; }
    std::string_view slice(std::size_t from, std::size_t to) const { return view_.slice(from, to); }
    std::string_view key(std::size_t from, std::size_t to) const
    {
        return std::string_view(keys_).substr(keyOffsets_[from], keyOffsets_[to] - keyOffsets_[from]);
    }
    std::vector<std::string> strings() const
    {
        std::vector<std::string> out;
        out.reserve(count());
        for (std::size_t i = 0; i < count(); ++i)
            out.emplace_back(view_[i]);
        return out;
    }

private:
    CharacterView view_;
    std::string keys_;
    std::vector<std::size_t> keyOffsets_;
};

struct G2PSegmentation {
    std::vector<MandarinG2P::Segment> segments;
    std::vector<MandarinG2P::PolyphoneTarget> targets;
};

// Scans left to right with two pending buffers: literal_ for ASCII text and runStart_ for
// characters that no word has claimed. ASCII is appended only after the run is flushed, so pending
// literal text is older than the pending run, and flushRun writes the literal first to keep the
// text's order.
class G2PSegmenter {
public:
    G2PSegmenter(MandarinPinyinDict const& dict, MandarinJiebaHmm const* hmm, MandarinCustomLexicon const& lexicon,
        G2PCharacters const& chars)
        : dict_(dict)
        , hmm_(hmm)
        , lexicon_(lexicon)
        , chars_(chars)
    {
    }

    G2PSegmentation run()
    {
        auto const n = chars_.count();
        // At least 2, the shortest length phraseMatch tries.
        auto const window = static_cast<std::size_t>(std::max<std::int64_t>(dict_.maxPhraseCharCount(), 2));
        auto const& punctuation = MandarinBopomofoMap::allowedPunctuation();
        std::size_t i = 0;
        while (i < n) {
            auto const c = chars_[i];
            if (punctuation.contains(std::string(c))) {
                flushRun(i);
                flushLiteral();
                out_.segments.emplace_back(MandarinG2P::Punctuation { std::string(c) });
                ++i;
            } else if (static_cast<unsigned char>(c.front()) < 0x80) {
                flushRun(i);
                literal_ += c;
                // The lexicon is asked before the dictionary, so a caller's word wins over a
                // dictionary phrase starting at the same character. Both searches take the longest
                // match.
                ++i;
            } else if (auto const k = lexiconMatch(i); k > 0) {
                flushRun(i);
                flushLiteral();
                // The find cannot miss: lexiconMatch returned k only after finding this same key.
                appendTokens(lexicon_.entries().find(std::string(chars_.key(i, i + k)))->second);
                i += k;
            } else if (auto const m = phraseMatch(i, window); m > 0) {
                flushRun(i);
                flushLiteral();
                auto const& readings = dict_.phrases().find(chars_.key(i, i + m))->second;
                out_.segments.emplace_back(MandarinG2P::Pinyin { readings, static_cast<std::int64_t>(m) });
                i += m;
            } else {
                // Unclaimed characters are only marked here. Cutting them waits until the whole
                // run is known, because the HMM needs the neighbouring characters.
                if (!runStart_)
                    runStart_ = i;
                ++i;
            }
        }
        flushRun(n);
        flushLiteral();
        return std::move(out_);
    }

private:
    std::size_t lexiconMatch(std::size_t at) const
    {
        if (lexicon_.isEmpty())
            return 0;
        auto const n = chars_.count();
        auto const longest = std::min<std::size_t>(n - at, static_cast<std::size_t>(lexicon_.maxKeyCharCount()));
        for (auto k = longest; k >= 1; --k) {
            if (lexicon_.entries().contains(std::string(chars_.key(at, at + k))))
                return k;
        }
        return 0;
    }

    std::size_t phraseMatch(std::size_t at, std::size_t window) const
    {
        auto const n = chars_.count();
        // Single characters are left to appendCharacter, which also records those with several
        // readings as targets.
        if (n - at < 2)
            return 0;
        for (auto m = std::min(n - at, window); m >= 2; --m) {
            if (dict_.phrases().contains(chars_.key(at, at + m)))
                return m;
        }
        return 0;
    }

    void flushLiteral()
    {
        if (literal_.empty())
            return;
        out_.segments.emplace_back(MandarinG2P::Literal { std::move(literal_) });
        // A moved-from string has an unspecified value, so it is cleared before the next ASCII
        // character is appended.
        literal_.clear();
    }

    // The pending run ends before character `end`.
    void flushRun(std::size_t end)
    {
        if (!runStart_)
            return;
        // Literal text gathered before the run has to come out ahead of it. For "A" followed by an
        // unclaimed character, the segments are "A" and then that character.
        flushLiteral();
        auto const start = *runStart_;
        runStart_.reset();
        if (hmm_ == nullptr) {
            for (auto at = start; at < end; ++at)
                appendCharacter(at);
            return;
        }
        auto at = start;
        for (auto const& word : hmm_->segment(chars_.slice(start, end))) {
            // Clamped to what is left of the run, so the words returned by the HMM cannot move at
            // beyond end.
            auto const k = std::min(CharacterView(word).count(), end - at);
            if (k >= 2) {
                if (auto const found = dict_.phrases().find(chars_.key(at, at + k)); found != dict_.phrases().end()) {
                    out_.segments.emplace_back(MandarinG2P::Pinyin { found->second, static_cast<std::int64_t>(k) });
                    at += k;
                    continue;
                }
            }
            // One-character words, and words the dictionary does not list, fall back to a reading
            // per character.
            for (std::size_t j = 0; j < k; ++j)
                appendCharacter(at + j);
            at += k;
        }
    }

    void appendCharacter(std::size_t at)
    {
        auto const c = chars_[at];
        auto const scalar = detail::decodeScalarAt(c, 0).scalar;
        auto const found = dict_.singles().find(static_cast<std::uint32_t>(scalar));
        // A character without a reading is carried through as literal text, so it interrupts the
        // surrounding stretch of syllables when the output is assembled.
        if (found == dict_.singles().end() || found->second.empty()) {
            out_.segments.emplace_back(MandarinG2P::Literal { std::string(c) });
            return;
        }
        if (found->second.size() >= 2) {
            // Recorded before the segment is appended, so the current size is the index it is
            // about to get: with three segments present, the target stores 3. Swapping the two
            // steps would make the override hit the wrong segment.
            out_.targets.push_back({ static_cast<std::int64_t>(out_.segments.size()), static_cast<std::int64_t>(at) });
        }
        // The first reading is the default. It stands when there is no model, when the model
        // fails, or when it returns no label for this character.
        out_.segments.emplace_back(MandarinG2P::Pinyin { { found->second.front() }, 1 });
    }

    // Groups neighbouring tokens of one kind and keeps their order: ni3, hao3, "@,", ma5 gives two
    // syllables, the literal ",", then one syllable. Adding to one buffer empties the other, so at
    // most one of the two closing checks appends anything.
    void appendTokens(std::vector<MandarinCustomLexicon::Token> const& tokens)
    {
        SyllableList syllables;
        std::string symbols;
        for (auto const& token : tokens) {
            if (auto const* syllable = std::get_if<MandarinPinyinNormalizer::Syllable>(&token)) {
                if (!symbols.empty())
                    out_.segments.emplace_back(MandarinG2P::Literal { std::exchange(symbols, {}) });
                syllables.push_back(*syllable);
            } else {
                if (!syllables.empty())
                    out_.segments.emplace_back(MandarinG2P::Syllables { std::exchange(syllables, {}) });
                symbols += std::get<MandarinCustomLexicon::Bopomofo>(token).symbols;
            }
        }
        if (!syllables.empty())
            out_.segments.emplace_back(MandarinG2P::Syllables { std::move(syllables) });
        if (!symbols.empty())
            out_.segments.emplace_back(MandarinG2P::Literal { std::move(symbols) });
    }

    MandarinPinyinDict const& dict_;
    MandarinJiebaHmm const* hmm_;
    MandarinCustomLexicon const& lexicon_;
    G2PCharacters const& chars_;
    G2PSegmentation out_;
    std::string literal_;
    std::optional<std::size_t> runStart_;
};

// Erhua, sandhi, then the symbols of each syllable; an unwritable syllable is dropped with a warning.
void flushG2PSyllables(SyllableList& syllables, std::string& out)
{
    if (syllables.empty())
        return;
    // Merging comes first, so sandhi works on the list from which the folded "er" syllables are
    // already gone.
    MandarinErhua::merge(syllables);
    MandarinToneSandhi::apply(syllables);
    for (auto const& syllable : syllables) {
        if (auto const symbols = MandarinBopomofoMap::encode(syllable.base, syllable.tone, syllable.erhua)) {
            out += *symbols;
        } else {
            g2pLogger().warning(
                "Mandarin G2P dropped untranslatable syllable '" + syllable.base + std::to_string(syllable.tone) + "'");
        }
    }
    // Emptied so the caller can gather the next stretch in the same list.
    syllables.clear();
}

// Readings from neighbouring words go into one pending list, so erhua and sandhi can act across
// word boundaries. Punctuation, literals and model overrides end the stretch.
std::string assembledG2POutput(std::vector<MandarinG2P::Segment> const& segments)
{
    std::string out;
    SyllableList pending;
    for (auto const& segment : segments) {
        if (auto const* pinyin = std::get_if<MandarinG2P::Pinyin>(&segment)) {
            for (auto const& reading : pinyin->readings)
                pending.push_back(MandarinPinyinNormalizer::normalize(reading));
        } else if (auto const* syllables = std::get_if<MandarinG2P::Syllables>(&segment)) {
            pending.insert(pending.end(), syllables->syllables.begin(), syllables->syllables.end());
        } else {
            flushG2PSyllables(pending, out);
            std::visit(
                [&out](auto const& carried) {
                    // The visitor is compiled for every alternative, including Pinyin and
                    // Syllables, which have no text member. Those two are handled above and do not
                    // reach it.
                    if constexpr (requires { carried.text; })
                        out += carried.text;
                },
                segment);
        }
    }
    // Text that ends in syllables has nothing after it to trigger the flush.
    flushG2PSyllables(pending, out);
    return out;
}

struct G2PCall {
    std::shared_ptr<MandarinPinyinDict const> dict;
    std::shared_ptr<MandarinJiebaHmm const> jiebaHmm;
    std::shared_ptr<MandarinG2pwModel const> g2pw;
    std::shared_ptr<MandarinCustomLexicon const> lexicon;
};

// Both parameters are taken by value, so they live in the coroutine's frame and stay valid across
// the suspension, whatever happens to the MandarinG2P object.
lumora::Task<std::string> phonemizedText(G2PCall call, std::string text)
{
    if (!lumora::text::isValidUtf8(text))
        throw g2pFailure("MandarinG2P: (invalid UTF-8)");
    auto const normalized = g2pNormalizedText(MandarinNumberNormalizer::normalize(text));
    if (normalized.empty())
        throw g2pFailure("MandarinG2P: (empty input)");
    G2PCharacters const chars(normalized);
    auto segmentation = G2PSegmenter(*call.dict, call.jiebaHmm.get(), *call.lexicon, chars).run();
    auto& segments = segmentation.segments;
    auto const& targets = segmentation.targets;
    // The model is not run when no character has more than one reading.
    if (call.g2pw && !targets.empty()) {
        std::vector<std::int64_t> positions;
        positions.reserve(targets.size());
        for (auto const& target : targets)
            positions.push_back(target.charPos);
        std::map<std::int64_t, std::string> labels;
        std::string failed;
        try {
            // strings() and charPos number the same characters, so each label in the returned map
            // can be matched to its target.
            labels = co_await call.g2pw->disambiguate(chars.strings(), std::move(positions));
        } catch (lumora::CancelledError const&) {
            // Cancellation has to reach the caller. Without this handler, the next one would treat
            // it as a model failure if CancelledError derives from std::exception.
            throw;
        } catch (std::exception const& error) {
            failed = error.what();
        }
        if (!failed.empty()) {
            g2pLogger().warning("g2pW disambiguation failed (" + failed + ") \u2014 falling back to dict pick");
        } else {
            for (auto const& target : targets) {
                // Targets the model left unlabelled keep their dictionary segment. Replacing in
                // place leaves the other targets' indices valid.
                if (auto const found = labels.find(target.charPos); found != labels.end()) {
                    segments[static_cast<std::size_t>(target.segmentIdx)]
                        = MandarinG2P::BopomofoOverride { MandarinPolyphoneCatalog::toneDigitForm(found->second) };
                }
            }
        }
    }
    auto out = assembledG2POutput(segments);
    // Reached with nothing when, for example, each syllable was dropped as unwritable and there
    // was no other text.
    if (out.empty())
        throw g2pFailure("Mandarin G2P produced no phonemes for input '" + text + "'");
    co_return out;
}

} // namespace

// dict must not be null, since phonemizing dereferences it unchecked. Null for the other two only
// switches off their step.
MandarinG2P::MandarinG2P(std::shared_ptr<MandarinPinyinDict const> dict,
    std::shared_ptr<MandarinJiebaHmm const> jiebaHmm, std::shared_ptr<MandarinG2pwModel const> g2pw)
    : dict_(std::move(dict))
    , jiebaHmm_(std::move(jiebaHmm))
    , g2pw_(std::move(g2pw))
    , customLexicon_(g2pEmptyLexicon())
{
}

MandarinG2P::MandarinG2P(
    std::shared_ptr<MandarinPinyinDict const> dict, std::shared_ptr<MandarinCustomLexicon const> customLexicon)
    : dict_(std::move(dict))
    , customLexicon_(customLexicon ? std::move(customLexicon) : g2pEmptyLexicon())
{
}

// Written out because std::atomic cannot be copied; the lexicon is read through an atomic load
// instead.
MandarinG2P::MandarinG2P(MandarinG2P const& other)
    : dict_(other.dict_)
    , jiebaHmm_(other.jiebaHmm_)
    , g2pw_(other.g2pw_)
    , customLexicon_(other.customLexicon())
{
}

// Only the lexicon is replaced atomically. The other three pointers are assigned plainly, so no
// call may be using this object during the assignment.
MandarinG2P& MandarinG2P::operator=(MandarinG2P const& other)
{
    if (this != &other) {
        dict_ = other.dict_;
        jiebaHmm_ = other.jiebaHmm_;
        g2pw_ = other.g2pw_;
        setCustomLexicon(other.customLexicon());
    }
    return *this;
}

std::shared_ptr<MandarinCustomLexicon const> MandarinG2P::customLexicon() const { return customLexicon_.load(); }

void MandarinG2P::setCustomLexicon(std::shared_ptr<MandarinCustomLexicon const> customLexicon)
{
    customLexicon_.store(customLexicon ? std::move(customLexicon) : g2pEmptyLexicon());
}

lumora::Task<std::string> MandarinG2P::phonemize(std::string text) const
{
    // Not a coroutine itself: the pointers and the lexicon are read when phonemize is called, not
    // when the task first runs.
    return phonemizedText({ dict_, jiebaHmm_, g2pw_, customLexicon() }, std::move(text));
}

bool MandarinG2P::looksLikeHanzi(std::string_view text)
{
    for (auto const scalar : lumora::text::unicodeScalars(text)) {
        if ((scalar >= 0x4E00 && scalar <= 0x9FFF) || (scalar >= 0x3400 && scalar <= 0x4DBF)
            || (scalar >= 0xF900 && scalar <= 0xFAFF) || (scalar >= 0x20000 && scalar <= 0x2FA1F)
            || (scalar >= 0x30000 && scalar <= 0x3134F) || scalar == 0x3007)
            return true;
    }
    return false;
}

} // namespace velquor
