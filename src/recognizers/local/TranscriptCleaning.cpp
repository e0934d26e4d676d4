/*
 * Strips a recogniser's non-speech marks out of a transcript and rejects what is left when it is
 * empty or a stock phrase. The text passes through three stages: bracketed notes, note symbols and
 * tags are cut, runs of blanks are collapsed, and the ends are trimmed before the phrase check.
 * The cutting stage rests on one scan object that first builds lookup tables over the text's
 * characters, then answers at each position whether an annotation starts there and where it ends.
 * Positions are character indices, except in the closing-tag search, which works in bytes and
 * converts back.
 */
#include "recognizers/local/TranscriptCleaning.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/text/Characters.hpp"
#include "platform/text/FoldedText.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

// Larger than any real index, so a test such as `next >= to` also covers "not found".
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// Matched against the whole content of a bracket or the whole name of a tag, so "[music]" goes
// while "[music for two]" stays. Lookups arrive lower-cased, so entries must be lower case, and an
// entry longer than longestKeywordBytes could not match unless that limit is raised with it.
std::set<std::string, std::less<>> const& annotationKeywords()
{
    static std::set<std::string, std::less<>> const keywords { "music", "musique", "inaudible", "silence",
        "blank audio", "blank", "applause", "applaudissements", "laughter", "laughing", "rires", "rire", "coughing",
        "cough", "pause", "noise", "bruit", "nospeech", "no speech", "unintelligible", "incomprensible", "credits",
        "intro", "outro", "humming", "cheering", "clapping", "crying", "sous-titres", "subtitles", "theme",
        "instrumental", "speaking", "unknown", "gap" };
    return keywords;
}

// No keyword is longer: a longer normalised text is known not to be one without reading further.
constexpr std::size_t longestKeywordBytes = 16;

// Compared with a whole transcript that has been lower-cased and stripped of outer ".", "!", "?"
// and "…", so an entry with a capital or a final full stop would not match. The transparent
// comparator allows lookup by string_view.
std::set<std::string, std::less<>> const& hallucinationPhrases()
{
    static std::set<std::string, std::less<>> const phrases = [] {
        std::string const domain(subtitleCreditDomain);
        return std::set<std::string, std::less<>> { "sous-titrage société radio-canada", "sous-titrage st' 501",
            "merci d'avoir regardé cette vidéo", "thanks for watching", "[musique]", "[music]", "♪",
            "sous-titres réalisés par la communauté d'" + domain, "sous-titres réalisés para la communauté d'" + domain,
            "sous-titres réalisés par l'" + domain + " communauté", "subtitles by the " + domain + " community" };
    }();
    return phrases;
}

bool isMusicScalar(char32_t scalar)
{
    return scalar == U'\u266A' || scalar == U'\u266B' || scalar == U'\u2669' || scalar == U'\u266C';
}

// Decodes well-formed UTF-8 scalars; an ill-formed byte is skipped (it is never a note symbol).
bool holdsMusicSymbol(std::string_view character)
{
    for (std::size_t at = 0; at < character.size();) {
        auto const lead = static_cast<unsigned char>(character[at]);
        std::size_t const length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
        // The note symbols all take three bytes in UTF-8, so other lengths are stepped over
        // without decoding. For U+266A the bytes E2 99 AA give 0x2000 + 0x640 + 0x2A.
        if (length == 3 && at + 3 <= character.size()) {
            char32_t const scalar = static_cast<char32_t>(((lead & 0x0F) << 12)
                | ((static_cast<unsigned char>(character[at + 1]) & 0x3F) << 6)
                | (static_cast<unsigned char>(character[at + 2]) & 0x3F));
            if (isMusicScalar(scalar)) {
                return true;
            }
        }
        at += length;
    }
    return false;
}

// Looks only at how the character begins, so a carriage return and line feed held as one character
// count too.
bool isLineBreak(std::string_view character)
{
    if (character.empty()) {
        return false;
    }
    auto const lead = static_cast<unsigned char>(character[0]);
    if (lead >= 0x0A && lead <= 0x0D) {
        return true;
    }
    return character.starts_with("\u0085") || character.starts_with("\u2028") || character.starts_with("\u2029");
}

// The characters of one text with what the annotation tests ask of them, each found in one pass, so that the
// tests at every position cost a linear pass in all.
class AnnotationScan {
public:
    explicit AnnotationScan(std::string_view text)
        : text_(text)
        , boundaries_(text::characterBoundaries(text))
    {
        auto const n = count();
        alnum_.resize(n);
        music_.resize(n);
        // Running counts with one extra entry: the range [a, b) holds a character of the kind
        // exactly when before[b] > before[a].
        otherBefore_.assign(n + 1, 0);
        musicBefore_.assign(n + 1, 0);
        slashBefore_.assign(n + 1, 0);
        for (std::size_t k = 0; k < n; ++k) {
            auto const c = at(k);
            music_[k] = holdsMusicSymbol(c);
            // Note symbols are kept out of the letters and digits, so each character falls into
            // one of three classes: alphanumeric, music or other.
            alnum_[k] = !music_[k] && (text::isLetter(c) || text::isNumber(c));
            otherBefore_[k + 1] = otherBefore_[k] + (!alnum_[k] && !music_[k] ? 1 : 0);
            musicBefore_[k + 1] = musicBefore_[k] + (music_[k] ? 1 : 0);
            slashBefore_[k + 1] = slashBefore_[k] + (c == "/" ? 1 : 0);
        }
        for (auto& next : nextOf_) {
            next.assign(n + 2, none);
        }
        // The entries from n on stay `none`, so a lookup just past the last character finds
        // nothing instead of reading outside the table.
        nextAlnum_.assign(n + 2, none);
        nextPipeClose_.assign(n + 2, none);
        // Filled from the end, so each entry names the nearest match at or after its position. For
        // "a]b]" the "]" table reads 1, 1, 3, 3, then none.
        for (std::size_t k = n; k-- > 0;) {
            auto const c = at(k);
            for (std::size_t which = 0; which < closers.size(); ++which) {
                nextOf_[which][k] = c == closers[which] ? k : nextOf_[which][k + 1];
            }
            nextAlnum_[k] = alnum_[k] ? k : nextAlnum_[k + 1];
            nextPipeClose_[k] = c == "|" && k + 1 < n && at(k + 1) == ">" ? k : nextPipeClose_[k + 1];
        }
    }

    // There is one boundary more than there are characters, the last being the end of the text,
    // which lets at() read entry k + 1 for the final character.
    std::size_t count() const { return boundaries_.size() - 1; }
    std::string_view at(std::size_t k) const
    {
        return text_.substr(boundaries_[k], boundaries_[k + 1] - boundaries_[k]);
    }

    // Where the annotation at `k` ends, or nothing when none starts there.
    std::optional<std::size_t> annotationEnd(std::size_t k)
    {
        auto const c = at(k);
        if (c == "[") {
            return bracketed(k, 0);
        }
        if (c == "(") {
            return bracketed(k, 1);
        }
        if (c == "{") {
            return bracketed(k, 2);
        }
        if (music_[k]) {
            auto end = k;
            while (end < count() && music_[end]) {
                ++end;
            }
            return end;
        }
        if (c == "<") {
            return tag(k);
        }
        return std::nullopt;
    }

private:
    static constexpr std::array<std::string_view, 4> closers { "]", ")", "}", ">" };
    static constexpr std::size_t greaterThan = 3;

    // Takes the first closer after `open`, without matching nested pairs. In "[a [music]]" the
    // outer bracket yields "a music" and is kept, then the inner one is tested on its own.
    std::optional<std::size_t> bracketed(std::size_t open, std::size_t closer) const
    {
        auto const close = nextOf_[closer][open + 1];
        if (close == none) {
            return std::nullopt;
        }
        auto const normalised = normalisedInner(open + 1, close);
        // With no letters or digits inside, only a note symbol makes an annotation: "[♪]" is cut,
        // while "[]" and "[...]" stay.
        bool const annotation = normalised.empty() ? musicBefore_[close] > musicBefore_[open + 1]
                                                   : annotationKeywords().contains(normalised);
        return annotation ? std::optional(close + 1) : std::nullopt;
    }

    // Letters and digits lower-cased, note symbols skipped, other runs one space (none at the ends); past the
    // longest keyword the rest is not read.
    std::string normalisedInner(std::size_t from, std::size_t to) const
    {
        std::string out;
        auto k = nextAlnum_[from];
        while (k < to) {
            while (k < to && alnum_[k]) {
                out += text::lowercased(at(k));
                ++k;
                if (out.size() > longestKeywordBytes) {
                    return out;
                }
            }
            auto const next = nextAlnum_[k];
            if (next >= to) {
                break;
            }
            // Only characters that are neither alphanumeric nor music make a gap: "BLANK_AUDIO"
            // becomes "blank audio", while "no♪speech" becomes "nospeech".
            if (otherBefore_[next] > otherBefore_[k]) {
                out += ' ';
            }
            k = next;
        }
        return out;
    }

    std::optional<std::size_t> tag(std::size_t open)
    {
        if (open + 1 >= count()) {
            return std::nullopt;
        }
        if (at(open + 1) == "|") {
            // The search starts after the opening "|", so that "<|>" does not use the same bar to
            // open and close. Whatever stands between the bars is cut unchecked.
            auto const pipe = nextPipeClose_[open + 2];
            return pipe == none ? std::nullopt : std::optional(pipe + 2);
        }
        auto k = open + 1;
        bool const closing = at(k) == "/";
        if (closing) {
            ++k;
        }
        std::string name;
        // The name ends at the first non-letter; anything from there to ">" is accepted as
        // attributes, so "<music loud>" counts as "music".
        while (k < count() && text::isLetter(at(k))) {
            name += text::lowercased(at(k));
            ++k;
            if (name.size() > longestKeywordBytes) {
                return std::nullopt;
            }
        }
        if (name.empty() || !annotationKeywords().contains(name)) {
            return std::nullopt;
        }
        auto const greater = nextOf_[greaterThan][k];
        if (greater == none) {
            return std::nullopt;
        }
        bool const selfClosing = slashBefore_[greater] > slashBefore_[k];
        if (closing || selfClosing) {
            return greater + 1;
        }
        // An opening tag takes its content with it when a closing tag follows: "<music>la
        // la</music> hello" leaves " hello". Without one, only the tag itself is cut.
        auto const end = closingTagEnd(name, boundaries_[greater + 1]);
        return end == none ? greater + 1 : end;
    }

    // The character index after the first "</name>" (any case) that starts at byte `from` or later; none without one.
    std::size_t closingTagEnd(std::string const& name, std::size_t from)
    {
        // Built on first need, so a text without an opening keyword tag never pays for the
        // folding.
        if (!folded_) {
            folded_ = std::make_unique<text::FoldedText>(text_, text::Folding::caseOnly);
        }
        // A search found the first occurrence after its start: it answers every later start up to that occurrence.
        auto& cached = closingSearches_[name];
        // A search from byte 10 that found byte 40 also serves a start at 25, but a start at 41
        // searches again. A search that found nothing serves every later start, so repeated
        // unclosed tags do not rescan the text.
        if (!cached.searched || from < cached.from || (cached.found && cached.found->begin < from)) {
            cached.searched = true;
            cached.from = from;
            cached.found = folded_->find("</" + name + ">", from);
        }
        if (!cached.found) {
            return none;
        }
        auto const byteEnd = cached.found->end;
        // Turns the byte end into a character index; a match that ends inside a character takes in
        // the whole character.
        return static_cast<std::size_t>(
            std::lower_bound(boundaries_.begin(), boundaries_.end(), byteEnd) - boundaries_.begin());
    }

    struct ClosingSearch {
        bool searched = false;
        std::size_t from = 0;
        std::optional<text::TextRange> found;
    };

    // A view only: the text must outlive the scan.
    std::string_view text_;
    std::vector<std::size_t> boundaries_;
    std::vector<bool> alnum_;
    std::vector<bool> music_;
    std::vector<std::size_t> otherBefore_;
    std::vector<std::size_t> musicBefore_;
    std::vector<std::size_t> slashBefore_;
    std::array<std::vector<std::size_t>, 4> nextOf_;
    std::vector<std::size_t> nextAlnum_;
    std::vector<std::size_t> nextPipeClose_;
    std::unique_ptr<text::FoldedText> folded_;
    std::map<std::string, ClosingSearch, std::less<>> closingSearches_;
};

std::string withoutAnnotations(std::string_view text)
{
    AnnotationScan scan(text);
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t k = 0; k < scan.count();) {
        if (auto const end = scan.annotationEnd(k)) {
            k = *end;
        } else {
            kept += scan.at(k);
            ++k;
        }
    }
    return kept;
}

// Spaces and tabs: a run becomes one space, or nothing right after a line break.
std::string withBlanksCollapsed(std::string_view text)
{
    text::CharacterView const characters(text);
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    bool runFollowsBreak = false;
    bool lastWasBreak = false;
    for (std::size_t k = 0; k < characters.count(); ++k) {
        auto const c = characters[k];
        if (c == " " || c == "\t") {
            if (!inRun) {
                inRun = true;
                runFollowsBreak = lastWasBreak;
            }
            continue;
        }
        // A run is written only once a later character arrives, so trailing blanks vanish. "a \t
        // b" becomes "a b", and "a\n  b" becomes "a\nb".
        if (inRun && !runFollowsBreak) {
            out += ' ';
        }
        inRun = false;
        out += c;
        lastWasBreak = isLineBreak(c);
    }
    return out;
}

// Passes repeat until one removes nothing, so mixed endings such as "?!…" go in any order. Pieces
// must not be empty, since an empty one would match forever. The result points into `text`, which
// must stay alive.
std::string_view trimmedOf(std::string_view text, std::initializer_list<std::string_view> pieces)
{
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        for (auto const piece : pieces) {
            if (text.starts_with(piece)) {
                text.remove_prefix(piece.size());
                changed = true;
            }
            if (!text.empty() && text.ends_with(piece)) {
                text.remove_suffix(piece.size());
                changed = true;
            }
        }
    }
    return text;
}

} // namespace

std::optional<std::string> cleanedTranscript(std::string_view text)
{
    // Annotations go first because cutting one can join the blanks on either side: "hi [music]
    // there" becomes "hi  there", then "hi there".
    auto cleaned = text::trimmingWhitespaceAndNewlines(withBlanksCollapsed(withoutAnnotations(text)));
    if (cleaned.empty() || isKnownHallucination(cleaned)) {
        return std::nullopt;
    }
    return cleaned;
}

bool isKnownHallucination(std::string_view text)
{
    auto const lowered = text::lowercased(text::trimmingWhitespaceAndNewlines(text));
    // The second trim removes a space uncovered by the first, as in "thanks for watching !".
    // `lowered` is a named local because `phrase` points into it.
    auto const phrase = trimmedOf(trimmedOf(lowered, { ".", "!", "?", "…" }), { " " });
    return hallucinationPhrases().contains(phrase);
}

} // namespace lumora
