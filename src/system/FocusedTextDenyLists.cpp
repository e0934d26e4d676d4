/*
 * Decides whether dictation is refused by testing a lower-cased bundle identifier or web address
 * against the patterns until one matches. Both checks answer false when there is nothing to
 * compare. Patterns are normalised during each check, so callers pass the lists as written.
 */
#include "system/FocusedTextDenyLists.hpp"

#include "account/detail/URLParts.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

std::string normalizedPattern(std::string const& pattern)
{
    return text::lowercased(text::trimmingWhitespaceAndNewlines(pattern));
}

// The text before the first "/", skipping empty leading pieces; the whole pattern when it has no non-empty piece.
std::string hostPart(std::string const& pattern)
{
    // For "//example.com/a" the first two pieces are empty and skipped, and the third,
    // "example.com", is returned.
    std::size_t start = 0;
    while (start < pattern.size()) {
        auto const end = pattern.find('/', start);
        auto const piece = pattern.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) {
            return piece;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return pattern;
}

bool webPatternMatches(std::string const& rawPattern, std::string const& url, std::string const& host)
{
    auto const pattern = normalizedPattern(rawPattern);
    // With a scheme the path counts too; without one, "example.com/docs" is reduced to its host
    // and covers that whole site.
    if (pattern.find("://") != std::string::npos) {
        return url.starts_with(pattern);
    }
    auto const part = hostPart(pattern);
    // The added dot keeps the match on a label boundary: "example.com" matches "mail.example.com"
    // but not "myexample.com".
    return host == part || host.ends_with("." + part);
}

} // namespace

bool isApplicationDenied(std::optional<FocusedApplication> const& application, std::vector<std::string> const& patterns)
{
    if (!application || !application->bundleIdentifier) {
        return false;
    }
    auto const identifier = text::lowercased(*application->bundleIdentifier);
    for (auto const& raw : patterns) {
        auto const pattern = normalizedPattern(raw);
        // Only the star is cut off. The dot that stays in the prefix keeps "com.example.*" from
        // matching "com.examples.app".
        if (pattern.ends_with(".*") ? identifier.starts_with(pattern.substr(0, pattern.size() - 1))
                                    : identifier == pattern) {
            return true;
        }
    }
    return false;
}

bool isWebPageDenied(std::optional<std::string> const& documentURL, std::vector<std::string> const& patterns)
{
    if (!documentURL) {
        return false;
    }
    auto const parts = detail::URLParts::parse(*documentURL);
    if (!parts || !parts->host || parts->host->empty()) {
        return false;
    }
    auto const host = text::lowercased(*parts->host);
    auto const url = text::lowercased(*documentURL);
    for (auto const& pattern : patterns) {
        if (webPatternMatches(pattern, url, host)) {
            return true;
        }
    }
    return false;
}

} // namespace lumora
