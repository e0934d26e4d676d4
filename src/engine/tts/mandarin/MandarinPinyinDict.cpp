/*
 * Parses two headerless binary tables into the reading maps that a dictionary object then owns. A
 * load reads each file whole, views its bytes as text, walks the records with a running offset and
 * hands both maps to the constructor, which keys words by NFC and measures the longest. Both
 * parsers take their reading lists from one helper that advances the caller's offset, so each
 * record begins where the previous one ended. Bounds are checked before the bytes they guard are
 * read, and a failed check throws, so a partial map is not returned.
 */
#include "engine/tts/mandarin/MandarinPinyinDict.hpp"

#include "platform/files/Files.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>

namespace velquor {

namespace {

// Going through an unsigned byte keeps values from 0x80 up from being sign-extended where char is
// signed, which would corrupt lengths and scalars.
std::uint8_t dictByteAt(std::string_view data, std::size_t at) { return static_cast<std::uint8_t>(data[at]); }

// N readings from `at`, each a length byte and its text; `at` ends after the last. `name` prefixes the failures.
std::vector<std::string> dictReadings(
    std::string_view data, std::size_t& at, std::size_t count, std::string const& name)
{
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (at >= data.size())
            throw MandarinPinyinDict::LoadError::truncated(name);
        // A single byte holds the length, so a reading has at most 255 bytes; zero gives an empty
        // reading, which is kept.
        std::size_t const length = dictByteAt(data, at);
        if (at + 1 + length > data.size())
            throw MandarinPinyinDict::LoadError::truncated(name + " payload");
        auto const text = data.substr(at + 1, length);
        if (!lumora::text::isValidUtf8(text))
            throw MandarinPinyinDict::LoadError::truncated(name + " utf8");
        out.emplace_back(text);
        at += 1 + length;
    }
    return out;
}

std::string_view dictBytesAsText(lumora::files::Bytes const& bytes)
{
    return { reinterpret_cast<char const*>(bytes.data()), bytes.size() };
}

} // namespace

MandarinPinyinDict::LoadError::LoadError(std::string name)
    : std::runtime_error("Mandarin G2P dict " + name + " is truncated")
    , name_(std::move(name))
{
}

MandarinPinyinDict::LoadError MandarinPinyinDict::LoadError::truncated(std::string name)
{
    return LoadError(std::move(name));
}

MandarinPinyinDict::MandarinPinyinDict(Phrases phrases, Singles singles)
    : singles_(std::move(singles))
{
    phrases_.reserve(phrases.size());
    for (auto& [word, pinyin] : phrases) {
        // Counted in graphemes, not bytes: a word of two Han characters counts 2, not 6.
        maxPhraseCharCount_
            = std::max(maxPhraseCharCount_, static_cast<std::int64_t>(lumora::text::graphemeCount(word)));
        phrases_.insert_or_assign(lumora::text::nfc(word), std::move(pinyin));
    }
}

MandarinPinyinDict MandarinPinyinDict::load(
    std::filesystem::path const& singlesURL, std::filesystem::path const& phrasesURL)
{
    // The view borrows the temporary file buffer, which lives until the end of this statement; the
    // parser copies what it keeps.
    auto singles = parseSingles(dictBytesAsText(lumora::files::readFile(singlesURL)));
    auto phrases = parsePhrases(dictBytesAsText(lumora::files::readFile(phrasesURL)));
    return MandarinPinyinDict(std::move(phrases), std::move(singles));
}

MandarinPinyinDict::Singles MandarinPinyinDict::parseSingles(std::string_view data)
{
    Singles out;
    std::size_t at = 0;
    while (at < data.size()) {
        if (at + 5 > data.size())
            throw MandarinPinyinDict::LoadError::truncated("singles");
        std::uint32_t scalar = 0;
        // Lowest byte first: 2D 4E 00 00 gives 0x4E2D.
        for (std::size_t i = 0; i < 4; ++i)
            scalar |= static_cast<std::uint32_t>(dictByteAt(data, at + i)) << (8 * i);
        std::size_t const count = dictByteAt(data, at + 4);
        at += 5;
        out.insert_or_assign(scalar, dictReadings(data, at, count, "singles pinyin"));
    }
    return out;
}

MandarinPinyinDict::Phrases MandarinPinyinDict::parsePhrases(std::string_view data)
{
    Phrases out;
    std::size_t at = 0;
    while (at < data.size()) {
        if (at + 3 > data.size())
            throw MandarinPinyinDict::LoadError::truncated("phrases");
        std::size_t const length = dictByteAt(data, at) | (static_cast<std::size_t>(dictByteAt(data, at + 1)) << 8);
        // Two length bytes and one count byte surround the word, so a word of 6 bytes needs 9
        // before its readings.
        if (at + 2 + length + 1 > data.size())
            throw MandarinPinyinDict::LoadError::truncated("phrases payload");
        auto const word = data.substr(at + 2, length);
        if (!lumora::text::isValidUtf8(word))
            throw MandarinPinyinDict::LoadError::truncated("phrases utf8");
        std::size_t const count = dictByteAt(data, at + 2 + length);
        at += 3 + length;
        out.insert_or_assign(lumora::text::nfc(word), dictReadings(data, at, count, "phrases pinyin"));
    }
    return out;
}

} // namespace velquor
