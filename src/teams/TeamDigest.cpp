/*
 * Builds the notification text from a usage summary and a local word count, with helpers that name
 * a day and count words. The language is read once, so title, body and leader line agree.
 */
#include "teams/TeamDigest.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include "teams/TeamUsageRanking.hpp"

#include <array>

namespace lumora {
namespace {

// Length of the white-space character at the start of `text`, or 0.
std::size_t whiteSpaceLength(std::string_view text)
{
    static constexpr std::array<std::string_view, 3> fixed { "\xC2\x85", "\xC2\xA0", "\xE3\x80\x80" };
    char const c = text.front();
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        return 1;
    }
    for (auto space : fixed) {
        if (text.starts_with(space)) {
            return space.size();
        }
    }
    // U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
    if (text.size() >= 3 && text.starts_with("\xE2\x80")) {
        auto const last = static_cast<unsigned char>(text[2]);
        if (last <= 0x8A || last == 0xA8 || last == 0xA9 || last == 0xAF) {
            return 3;
        }
    }
    if (text.starts_with("\xE2\x81\x9F")) {
        return 3;
    }
    return 0;
}

} // namespace

std::string teamDigestDayKey(Date date, std::string_view timeZoneId)
{
    return text::formatLocal(date, "yyyy-MM-dd", timeZoneId);
}

// Counts the changes from white space to text, so " bon  jour " gives 2 and empty or blank text
// gives 0.
std::int64_t countWords(std::string_view text)
{
    std::int64_t words = 0;
    bool inWord = false;
    while (!text.empty()) {
        if (auto space = whiteSpaceLength(text)) {
            inWord = false;
            text.remove_prefix(space);
            continue;
        }
        if (!inWord) {
            ++words;
            inWord = true;
        }
        // One byte at a time is enough: the multi-byte spaces begin with UTF-8 lead bytes, which
        // do not occur inside another character.
        text.remove_prefix(1);
    }
    return words;
}

TeamDigestContent teamDigestContent(
    TeamUsageSummary const& usage, std::int64_t localWords, std::optional<std::string> const& accountEmail)
{
    TeamDigestContent content;
    auto const language = uiLanguageCode();
    content.title = localizedText("team.digest.title", language, { std::to_string(usage.periodDays) });
    content.body = localizedText(
        "team.digest.body", language, { std::to_string(usage.dictationCount), std::to_string(localWords) });
    auto const ranking = TeamUsageRanking::rank(usage.members, accountEmail);
    // The leader's text is appended directly, so its catalog entry has to bring its own separator.
    // Without members the body ends after the word count; a leader without an e-mail is shown by
    // identifier.
    if (!ranking.empty()) {
        auto const& leader = ranking.front().member;
        content.body += localizedText("team.digest.leader", language,
            { leader.email.value_or(leader.userID.uuidString()), std::to_string(leader.dictations) });
    }
    return content;
}

} // namespace lumora
