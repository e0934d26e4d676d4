/*
 * Builds the tables that tie each listed character to its candidate labels and each label to an
 * index. The constructor reads the lines in order, collecting characters by first appearance and
 * labels in a sorted map, and numbers the labels only after the last line, since an index depends
 * on the whole set. Each character's labels are then translated into those indices. Character
 * lookups normalise to NFC just as the build did, or equivalent spellings would miss.
 */
#include "engine/tts/mandarin/MandarinPolyphoneCatalog.hpp"

#include "engine/tts/text/detail/TextScalars.hpp"
#include "platform/files/Files.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextError.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace velquor {

namespace {

// Lines split at every CR and every LF; the empty pieces are dropped by the caller's trim.
std::vector<std::string_view> catalogLines(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Runs one step past the last byte so that a final line without a terminator is still emitted.
    // "a\r\nb" gives "a", an empty piece and "b".
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == '\r' || text[at] == '\n') {
            out.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    return out;
}

} // namespace

MandarinPolyphoneCatalog::LoadError::LoadError(std::string message)
    : std::runtime_error("POLYPHONIC_CHARS.txt parse error: " + message)
    , message_(std::move(message))
{
}

MandarinPolyphoneCatalog::LoadError MandarinPolyphoneCatalog::LoadError::malformed(std::string message)
{
    return LoadError(std::move(message));
}

MandarinPolyphoneCatalog::MandarinPolyphoneCatalog(std::string_view text)
{
    // Labels keyed by NFC, so the sort compares canonically equivalent labels as one.
    std::map<std::string, std::int64_t> labelSet;
    std::unordered_map<std::string, std::vector<std::string>> labelsByChar;
    for (auto const raw : catalogLines(text)) {
        auto const line = detail::trimmedBlanks(raw);
        // Tested after trimming, so an indented '#' also starts a comment line.
        if (line.empty() || line.front() == '#')
            continue;
        auto const separator = line.find_first_of(" \t");
        if (separator == std::string_view::npos)
            throw MandarinPolyphoneCatalog::LoadError::malformed(
                "expected '<hanzi><sep><bopomofo>', got '" + std::string(line) + "'");
        auto const first = line.substr(0, separator);
        // Counts graphemes, so a character made of several scalars, such as one with a variation
        // selector, still passes as one.
        if (lumora::text::graphemeCount(first) != 1)
            throw MandarinPolyphoneCatalog::LoadError::malformed(
                "expected single hanzi in column 1, got '" + std::string(first) + "'");
        // White space of any kind, so a label of a line separator alone is empty.
        auto const label = detail::trimmedWhitespaceAndNewlines(line.substr(separator + 1));
        if (label.empty())
            throw MandarinPolyphoneCatalog::LoadError::malformed("empty bopomofo for '" + std::string(first) + "'");
        auto character = lumora::text::nfc(first);
        auto key = lumora::text::nfc(label);
        // The first appearance fixes a character's index; later lines for it only add labels.
        if (!charIndex_.contains(character)) {
            charIndex_.emplace(character, static_cast<std::int64_t>(chars_.size()));
            chars_.push_back(character);
        }
        labelSet.emplace(key, 0);
        // The key is moved from here, so it has to be copied into the label set first.
        labelsByChar[character].push_back(std::move(key));
    }
    // std::map orders UTF-8 bytes, which is the order of the scalar values.
    for (auto& [label, index] : labelSet) {
        // The index is the label's place in sorted order, so a new label in the text shifts every
        // label that sorts after it.
        index = static_cast<std::int64_t>(labels_.size());
        labels_.push_back(label);
    }
    for (auto const& character : chars_) {
        auto& indices = candidatesByChar_[character];
        for (auto const& label : labelsByChar[character]) {
            // Cannot fail, as each label stored for a character was also put in the set.
            auto const index = labelSet.at(label);
            // Repeated labels are dropped and the rest keep line order, not index order. If a
            // character lists ㄒㄧㄥˊ, then ㄏㄤˊ, and these are the only labels, its candidates are 1,
            // 0.
            if (std::find(indices.begin(), indices.end(), index) == indices.end())
                indices.push_back(index);
        }
    }
}

MandarinPolyphoneCatalog MandarinPolyphoneCatalog::load(std::filesystem::path const& fileURL)
{
    auto const bytes = lumora::files::readFile(fileURL);
    std::string_view const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    // Checked before parsing, because the constructor does no encoding check of its own.
    if (auto const bad = lumora::text::invalidUtf8Offset(text))
        throw lumora::text::TextError(
            lumora::text::TextError::Kind::invalidUtf8, fileURL.string(), std::to_string(*bad));
    return MandarinPolyphoneCatalog(text);
}

std::vector<std::int64_t> const* MandarinPolyphoneCatalog::candidates(std::string_view character) const
{
    auto const found = candidatesByChar_.find(lumora::text::nfc(character));
    // The pointer leads into this object's map, so it must not be used after the catalogue is
    // gone.
    return found == candidatesByChar_.end() ? nullptr : &found->second;
}

std::optional<std::string> MandarinPolyphoneCatalog::bopomofo(std::int64_t forLabel) const
{
    // Negative values are turned away before the cast to an unsigned index, which would make them
    // huge.
    if (forLabel < 0 || forLabel >= static_cast<std::int64_t>(labels_.size()))
        return std::nullopt;
    return labels_[static_cast<std::size_t>(forLabel)];
}

std::optional<std::string> MandarinPolyphoneCatalog::bopomofoDigitForm(std::int64_t forLabel) const
{
    auto label = bopomofo(forLabel);
    if (label)
        return toneDigitForm(*label);
    return label;
}

std::string MandarinPolyphoneCatalog::toneDigitForm(std::string_view label)
{
    // An empty label stays empty instead of becoming a bare "1".
    if (label.empty())
        return {};
    auto const last = lumora::text::lastCharacter(label);
    static std::pair<std::string_view, char> const marks[] = {
        { "\u02CA", '2' },
        { "\u02C7", '3' },
        { "\u02CB", '4' },
        { "\u02D9", '5' },
    };
    for (auto const& [mark, digit] : marks) {
        // Cuts the mark by its byte length, two bytes in UTF-8: "ㄏㄤˊ" becomes "ㄏㄤ2".
        if (last == mark)
            return std::string(label.substr(0, label.size() - mark.size())) + digit;
    }
    return std::string(label) + '1';
}

} // namespace velquor
