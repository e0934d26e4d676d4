#include "engine/asr/streaming/detail/CommitCharacters.hpp"

#include "platform/text/TextFolding.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

namespace velquor::detail {
namespace {

struct Scalar {
    char32_t value;
    std::size_t length; // bytes
};

bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The scalar whose sequence starts at `at`; none when the byte there begins no well-formed sequence.
std::optional<Scalar> scalarAt(std::string_view text, std::size_t at)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data() + at);
    auto const length = static_cast<int32_t>(std::min<std::size_t>(text.size() - at, 4));
    int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) {
        return std::nullopt;
    }
    return Scalar { static_cast<char32_t>(c), static_cast<std::size_t>(offset) };
}

// The start of the well-formed sequence that holds byte `at`; none when that byte is malformed.
std::optional<std::size_t> sequenceHolding(std::string_view text, std::size_t at)
{
    auto lead = at;
    while (lead > 0 && at - lead < 3 && isContinuation(text[lead])) {
        --lead;
    }
    auto const scalar = scalarAt(text, lead);
    if (!scalar || lead + scalar->length <= at) {
        return std::nullopt;
    }
    return lead;
}

bool isMalformedByte(std::string_view text, std::size_t at) { return !sequenceHolding(text, at); }

// One character break iterator per thread, lent to one Clusters at a time (a second one at once gets a copy).
class LentBreaks {
public:
    LentBreaks()
    {
        thread_local std::unique_ptr<icu::BreakIterator> shared;
        thread_local bool lent = false;
        if (!shared) {
            UErrorCode status = U_ZERO_ERROR;
            shared.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            if (U_FAILURE(status)) {
                shared.reset();
            }
        }
        if (shared && !lent) {
            lent = true;
            lentFlag_ = &lent;
            breaks_ = shared.get();
        } else if (shared) {
            owned_.reset(shared->clone());
            breaks_ = owned_.get();
        }
    }
    ~LentBreaks()
    {
        if (lentFlag_) {
            *lentFlag_ = false;
        }
    }
    LentBreaks(LentBreaks const&) = delete;
    LentBreaks& operator=(LentBreaks const&) = delete;

    icu::BreakIterator* get() const noexcept { return breaks_; }

private:
    icu::BreakIterator* breaks_ = nullptr;
    bool* lentFlag_ = nullptr;
    std::unique_ptr<icu::BreakIterator> owned_;
};

// The character boundaries of one text, asked one at a time. ICU sees every malformed byte as a replacement
// character; the few places where that would join it to what follows are mended here. A text past ICU's 32-bit reach
// falls back to one character per scalar.
class Clusters {
public:
    explicit Clusters(std::string_view text)
        : text_(text)
    {
        if (!breaks_.get() || text.size() > static_cast<std::size_t>(INT32_MAX)) {
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&utext_, text.data(), static_cast<int64_t>(text.size()), &status);
        breaks_.get()->setText(&utext_, status);
        icu_ = U_SUCCESS(status);
    }
    ~Clusters() { utext_close(&utext_); }
    Clusters(Clusters const&) = delete;
    Clusters& operator=(Clusters const&) = delete;

    // Whether a character starts at `at`, the start of a well-formed sequence or a malformed byte.
    bool startsAt(std::size_t at)
    {
        if (at == 0 || at >= text_.size() || !icu_ || isMalformedByte(text_, at) || isMalformedByte(text_, at - 1)) {
            return true;
        }
        return breaks_.get()->isBoundary(static_cast<int32_t>(at)) != 0;
    }

    // The end of the character that starts at `start`.
    std::size_t endOf(std::size_t start)
    {
        auto const first = scalarAt(text_, start);
        if (!first) {
            return start + 1;
        }
        if (!icu_) {
            return start + first->length;
        }
        auto const next = breaks_.get()->following(static_cast<int32_t>(start));
        auto const end = next == icu::BreakIterator::DONE ? text_.size() : static_cast<std::size_t>(next);
        // A character ends before a malformed byte.
        for (auto at = start; at < end;) {
            auto const scalar = scalarAt(text_, at);
            if (!scalar) {
                return at;
            }
            at += scalar->length;
        }
        return end;
    }

    // The start of the last character of a text that is not empty.
    std::size_t startOfLast()
    {
        auto const size = text_.size();
        auto const lastSequence = sequenceHolding(text_, size - 1);
        if (!lastSequence) {
            return size - 1;
        }
        if (!icu_) {
            return *lastSequence;
        }
        auto const preceding = breaks_.get()->preceding(static_cast<int32_t>(size));
        auto start = preceding == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(preceding);
        // What ICU joined to a malformed byte before it starts a character of its own after that byte.
        for (auto at = start; at < size;) {
            auto const scalar = scalarAt(text_, at);
            if (!scalar) {
                start = at + 1;
                ++at;
                continue;
            }
            at += scalar->length;
        }
        return start;
    }

private:
    std::string_view text_;
    LentBreaks breaks_;
    UText utext_ = UTEXT_INITIALIZER;
    bool icu_ = false;
};

bool isWhiteSpaceCharacterAt(std::string_view text, std::size_t at)
{
    auto const first = scalarAt(text, at);
    return first && u_isUWhiteSpace(static_cast<UChar32>(first->value));
}

std::u32string decompositionOf(char32_t scalar)
{
    UErrorCode status = U_ZERO_ERROR;
    auto const* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposition;
    if (U_FAILURE(status) || !nfd->getDecomposition(static_cast<UChar32>(scalar), decomposition)) {
        return std::u32string(1, scalar);
    }
    std::u32string scalars;
    for (int32_t at = 0; at < decomposition.length(); at = decomposition.moveIndex32(at, 1)) {
        scalars.push_back(static_cast<char32_t>(decomposition.char32At(at)));
    }
    return scalars;
}

bool isNonStarter(char32_t scalar) { return u_getCombiningClass(static_cast<UChar32>(scalar)) != 0; }

} // namespace

MarkSet::MarkSet(std::set<std::string> const& marks)
{
    for (auto const& mark : marks) {
        bool wellFormed = !mark.empty();
        for (std::size_t at = 0; wellFormed && at < mark.size(); ++at) {
            wellFormed = !isMalformedByte(mark, at);
        }
        if (!wellFormed || Clusters(mark).endOf(0) != mark.size()) {
            throw std::invalid_argument("PunctuationCommitLayer: a punctuation mark must be one character");
        }
        auto decomposed = lumora::text::nfd(mark);
        auto const first = scalarAt(decomposed, 0);
        firstScalars_.insert(first->value);
        if (first->value < 0x80) {
            asciiFirstScalars_.set(first->value);
        }
        marksBeginWithNonStarter_ = marksBeginWithNonStarter_ || isNonStarter(first->value);
        decomposed_.insert(std::move(decomposed));
    }
}

bool MarkSet::mayBeginMark(char32_t scalar) const
{
    if (scalar < 0x80) {
        return asciiFirstScalars_.test(scalar);
    }
    if (auto const known = mayBegin_.find(scalar); known != mayBegin_.end()) {
        return known->second;
    }
    // Canonical reordering keeps a leading starter first; only marks that begin with a combining mark can match a
    // character whose decomposition begins elsewhere.
    auto const decomposition = decompositionOf(scalar);
    bool may = std::any_of(
        decomposition.begin(), decomposition.end(), [this](char32_t part) { return firstScalars_.contains(part); });
    may = may || (marksBeginWithNonStarter_ && (isNonStarter(scalar) || isNonStarter(decomposition.front())));
    mayBegin_.emplace(scalar, may);
    return may;
}

bool MarkSet::contains(std::string_view character) const { return decomposed_.contains(lumora::text::nfd(character)); }

std::optional<CharacterRange> MarkSet::lastMark(std::string_view text) const
{
    if (empty()) {
        return std::nullopt;
    }
    std::optional<Clusters> clusters;
    auto end = text.size();
    while (end > 0) {
        auto const byte = static_cast<unsigned char>(text[end - 1]);
        if (byte < 0x80 && !asciiFirstScalars_.test(byte)) {
            --end; // the common case: an ASCII character that begins no mark
            continue;
        }
        auto const lead = sequenceHolding(text, end - 1);
        if (!lead) {
            --end; // a malformed byte is never a mark
            continue;
        }
        auto const start = *lead;
        if (mayBeginMark(scalarAt(text, start)->value)) {
            if (!clusters) {
                clusters.emplace(text);
            }
            if (clusters->startsAt(start)) {
                auto const markEnd = clusters->endOf(start);
                if (contains(text.substr(start, markEnd - start))) {
                    return CharacterRange { start, markEnd };
                }
            }
        }
        end = start;
    }
    return std::nullopt;
}

std::size_t whiteSpaceRunEnd(std::string_view text, std::size_t from)
{
    if (from >= text.size() || !isWhiteSpaceCharacterAt(text, from)) {
        return from;
    }
    Clusters clusters(text);
    auto at = from;
    while (at < text.size() && isWhiteSpaceCharacterAt(text, at)) {
        at = clusters.endOf(at);
    }
    return at;
}

bool endsWithWhiteSpace(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    // Most texts end in a plain character: an ASCII letter, digit or sign ends them whatever comes before it.
    auto const last = static_cast<unsigned char>(text.back());
    if (last < 0x80 && last > 0x20 && last != 0x7F) {
        return false;
    }
    return isWhiteSpaceCharacterAt(text, Clusters(text).startOfLast());
}

bool equivalentCharacters(std::string_view a, std::string_view b)
{
    return a == b || lumora::text::nfd(a) == lumora::text::nfd(b);
}

} // namespace velquor::detail
