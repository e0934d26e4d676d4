/*
 * Gives the library one set of text rules by delegating trimming, character counting and
 * case-insensitive comparison to the platform text helpers.
 */
#include "library/LibraryText.hpp"

#include "platform/text/Locale.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora::library {

std::string trimmed(std::string_view text) { return text::trimmingWhitespaceAndNewlines(text); }

std::size_t characterCount(std::string_view text) { return text::graphemeCount(text); }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return text::compareInsensitive(a, b, text::Folding::caseOnly) == 0;
}

bool lessIgnoringCase(std::string_view a, std::string_view b, std::string_view localeId)
{
    return text::localizedCaseInsensitiveCompare(a, b, localeId) < 0;
}

// An unknown locale becomes the empty tag, so callers receive a string in either case.
std::string sortLocale() { return text::currentLocaleTag().value_or(""); }

std::string replacingPlaceholder(std::string text, std::string_view name, std::string_view value)
{
    std::string placeholder;
    placeholder.append("{").append(name).append("}");
    // The search resumes behind the inserted value, so a value that itself contains the
    // placeholder is not expanded again and the loop ends.
    for (auto position = text.find(placeholder); position != std::string::npos;
         position = text.find(placeholder, position + value.size())) {
        text.replace(position, placeholder.size(), value);
    }
    return text;
}

} // namespace lumora::library
