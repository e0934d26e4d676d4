/*
 * Supplies the wording and symbols for the system permissions and composes the message shown when
 * one is missing. The raw value is the root of most catalog keys, so changing one means changing
 * the matching keys too. The blocked message is built in layers: the purpose text is looked up,
 * its first letter picks a linking phrase, and that phrase goes into the final sentence.
 */
#include "ui/pages/PermissionPrompt.hpp"

#include <algorithm>
#include <array>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

namespace {

// The first character of `text` (one code point, as UTF-8), or nothing.
std::string_view leadingCharacter(std::string_view text)
{
    if (text.empty())
        return {};
    auto const lead = static_cast<unsigned char>(text.front());
    // The high bits of the first byte give the length of the UTF-8 sequence: "é" starts with 0xC3,
    // and 0xC3 >> 5 is 6, hence 2 bytes. A byte that cannot start a sequence counts as 1, and the
    // min below keeps a cut-off sequence inside the text.
    std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 1;
    return text.substr(0, std::min(length, text.size()));
}

} // namespace

std::string_view rawValue(MacPermission permission)
{
    switch (permission) {
    case MacPermission::accessibility:
        return "accessibility";
    case MacPermission::microphone:
        return "microphone";
    case MacPermission::speechRecognition:
        break;
    }
    // Stands outside the switch so that every path returns; speechRecognition gets here by its
    // break.
    return "speechRecognition";
}

std::optional<MacPermission> macPermissionFromRaw(std::string_view raw)
{
    for (auto permission : allMacPermissions) {
        if (rawValue(permission) == raw)
            return permission;
    }
    return std::nullopt;
}

std::string_view symbolName(MacPermission permission)
{
    switch (permission) {
    case MacPermission::accessibility:
        return "hand.raised.fill";
    case MacPermission::microphone:
        return "mic.fill";
    case MacPermission::speechRecognition:
        break;
    }
    return "waveform";
}

std::string catalogText(MacPermission permission, std::string_view suffix)
{
    // The suffix brings its own leading dot: microphone with ".title" reads
    // "permission.microphone.title".
    return localizedText("permission." + std::string(rawValue(permission)) + std::string(suffix), uiLanguageCode());
}

std::string title(MacPermission permission) { return catalogText(permission, ".title"); }
std::string purpose(MacPermission permission) { return catalogText(permission, ".purpose"); }
std::string why(MacPermission permission) { return catalogText(permission, ".why"); }
std::string ifDenied(MacPermission permission) { return catalogText(permission, ".ifDenied"); }

std::string guidePaneTitle(MacPermission permission)
{
    return localizedText("permission.guide.pane." + std::string(rawValue(permission)), uiLanguageCode());
}

std::string actionTitle(MacPermission permission, bool opensSettings)
{
    // Accessibility takes the settings wording whatever opensSettings says; the other two have
    // their own wording for asking in place.
    char const* key = opensSettings || permission == MacPermission::accessibility ? "action.button.openSettings"
        : permission == MacPermission::microphone                                 ? "permission.action.allowMicrophone"
                                                  : "permission.action.allowAppleSpeech";
    return localizedText(key, uiLanguageCode());
}

std::string calloutDetail(MacPermission permission, std::string_view language)
{
    return localizedText("permission.callout.detail", language, { title(permission), purpose(permission) });
}

std::string_view purposeLinkKey(std::string_view purpose)
{
    static constexpr std::array<std::string_view, 10> vowels { "a", "e", "é", "è", "ê", "i", "o", "u", "y", "h" };
    // Kept in a local because leadingCharacter returns a view into it; the key returned is a
    // literal and does not depend on it. Whole characters are compared, as "é" takes two bytes. An
    // empty purpose matches no entry and takes the plain form.
    auto const lower = text::lowercased(purpose);
    bool const vowel = std::find(vowels.begin(), vowels.end(), leadingCharacter(lower)) != vowels.end();
    return vowel ? "permission.grammar.purposeLinkVowel" : "permission.grammar.purposeLink";
}

std::string purposeLink(MacPermission permission, std::string_view language)
{
    // The purpose is read in the requested language before the key is chosen, so the vowel test
    // looks at the very words that are inserted.
    auto const said = localizedText("permission." + std::string(rawValue(permission)) + ".purpose", language);
    return localizedText(purposeLinkKey(said), language, { said });
}

std::string blockedMessage(
    MacPermission permission, std::optional<std::string> const& subject, std::string_view language)
{
    // Only an absent subject takes the default; an empty string that is present is used as it is.
    auto const said = subject ? *subject : localizedText("permission.prompt.subject", language);
    return localizedText(
        "permission.error.blocked", language, { said, title(permission), purposeLink(permission, language) });
}

std::string PermissionPrompt::message() const
{
    // A detail that is present wins even when it is empty, and blockedAction is then ignored.
    return detail ? *detail : blockedMessage(permission, blockedAction, uiLanguageCode());
}

} // namespace lumora
