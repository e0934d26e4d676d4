/*
 * Trims spaces and tabs from UTF-8 text one whole scalar at a time, so a multi-byte space is
 * removed entirely or not at all. Each end has its own loop that narrows the view until a scalar
 * fails the shared test; nothing is copied.
 */
#include "engine/asr/detail/SpaceTrim.hpp"

#include "engine/asr/detail/Utf8.hpp"

#include <algorithm>
#include <cstddef>

namespace velquor::detail {
namespace {

// Space separators (Unicode Zs) and the tab; line breaks are kept.
bool isSpaceOrTab(std::string_view scalar)
{
    static constexpr std::string_view spaces[] { " ", "\t", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80" };
    for (auto const space : spaces) {
        if (scalar == space) {
            return true;
        }
    }
    // U+2000 to U+200A
    return scalar.size() == 3 && scalar[0] == '\xE2' && scalar[1] == '\x80'
        && static_cast<unsigned char>(scalar[2]) >= 0x80 && static_cast<unsigned char>(scalar[2]) <= 0x8A;
}

} // namespace

std::string_view withoutLeadingSpacesAndTabs(std::string_view text)
{
    while (!text.empty()) {
        // A lead byte can announce more bytes than remain, so the length is clamped to the text.
        auto const length = std::min(utf8SequenceLength(static_cast<unsigned char>(text.front())), text.size());
        if (!isSpaceOrTab(text.substr(0, length))) {
            break;
        }
        text.remove_prefix(length);
    }
    return text;
}

std::string_view withoutTrailingSpacesAndTabs(std::string_view text)
{
    while (!text.empty()) {
        auto start = text.size() - 1;
        // Steps back over continuation bytes to the lead byte, four bytes at most: for a final C2
        // A0 it moves from A0 to C2 and tests both.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) {
            --start;
        }
        if (!isSpaceOrTab(text.substr(start))) {
            break;
        }
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::string_view trimmedOfSpacesAndTabs(std::string_view text)
{
    return withoutTrailingSpacesAndTabs(withoutLeadingSpacesAndTabs(text));
}

} // namespace velquor::detail
