/*
 * Answers from the cheapest source that knows the identifier: the fixed prefix table, then the
 * remembered categories, then the bundle of the running application. Both entry points share the
 * remembered categories, so an identifier first seen by categoryForBundleIdentifier is stored as
 * other, and classify then returns that without opening a bundle. Identifiers that match the table
 * are answered before the cache is consulted and are never stored in it. Nothing here removes a
 * cache entry.
 */
#include "library/ApplicationCategoryClassifier.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "platform/appkit/ApplicationBundle.hpp"
#include "platform/appkit/RunningApplication.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora {
namespace {

using enum ApplicationCategory;

// The prefix has to be written in lower case: it is compared with a lower-cased identifier, so an
// entry with a capital letter would never match.
struct KnownPrefix {
    std::string_view prefix;
    ApplicationCategory category;
};

// Matching is by characters, not by dot-separated parts, so "com.slack" also covers any identifier
// that merely continues those letters. Keep the array size equal to the number of entries: a spare
// element would hold an empty prefix, which every identifier starts with.
constexpr std::array<KnownPrefix, 60> knownPrefixes { {
    { "com.tinyspeck.slackmacgap", messaging },
    { "com.slack", messaging },
    { "com.hnc.discord", messaging },
    { "com.apple.ichat", messaging },
    { "com.apple.messages", messaging },
    { "com.whatsapp", messaging },
    { "net.whatsapp", messaging },
    { "com.microsoft.teams", messaging },
    { "org.telegram", messaging },
    { "com.tdesktop", messaging },
    { "ru.keepcoder.telegram", messaging },
    { "com.signal", messaging },
    { "org.whispersystems", messaging },
    { "com.apple.mail", email },
    { "com.microsoft.outlook", email },
    { "com.readdle.smartemail", email },
    { "com.superhuman", email },
    { "com.airmail", email },
    { "com.bloop.airmail", email },
    { "com.missiveapp", email },
    { "com.apple.iwork.pages", document },
    { "com.apple.iwork.keynote", document },
    { "com.apple.iwork.numbers", document },
    { "com.microsoft.word", document },
    { "com.microsoft.powerpoint", document },
    { "com.microsoft.excel", document },
    { "notion.id", document },
    { "com.notion", document },
    { "com.google.docs", document },
    { "com.linear", document },
    { "com.atlassian", document },
    { "com.figma", document },
    { "com.apple.dt.xcode", code },
    { "com.microsoft.vscode", code },
    { "com.visualstudio.code", code },
    { "com.todesktop", code },
    { "com.exafunction.windsurf", code },
    { "com.jetbrains", code },
    { "com.sublimetext", code },
    { "com.apple.terminal", code },
    { "com.googlecode.iterm2", code },
    { "dev.warp", code },
    { "net.kovidgoyal.kitty", code },
    { "com.github", code },
    { "com.panic.nova", code },
    { "com.apple.notes", notes },
    { "md.obsidian", notes },
    { "net.shinyfrog.bear", notes },
    { "com.lukilabs.lukiapp", notes },
    { "com.agiletortoise.drafts", notes },
    { "com.evernote", notes },
    { "com.culturedcode.thingsmac", notes },
    { "com.apple.safari", browser },
    { "com.google.chrome", browser },
    { "org.mozilla.firefox", browser },
    { "company.thebrowser.browser", browser },
    { "com.brave.browser", browser },
    { "com.microsoft.edgemac", browser },
    { "com.operasoftware.opera", browser },
    { "com.vivaldi.vivaldi", browser },
} };

// These names are compared whole, not as prefixes, and must be in lower case too. A type that is
// not listed gives other, the same answer as the utilities entry.
constexpr std::array<std::pair<std::string_view, ApplicationCategory>, 7> categoryTypes { {
    { "public.app-category.developer-tools", code },
    { "public.app-category.productivity", document },
    { "public.app-category.business", document },
    { "public.app-category.social-networking", messaging },
    { "public.app-category.news", browser },
    { "public.app-category.reference", document },
    { "public.app-category.utilities", other },
} };

std::string lowercased(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes outside ASCII.
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A bundle that declares no type and one that declares an unlisted type both end as other; the
// caller cannot tell them apart.
ApplicationCategory categoryOfType(std::optional<std::string> const& type)
{
    if (!type) {
        return other;
    }
    auto const lower = lowercased(*type);
    for (auto const& [name, category] : categoryTypes) {
        if (lower == name) {
            return category;
        }
    }
    return other;
}

} // namespace

ApplicationCategoryClassifier& ApplicationCategoryClassifier::shared()
{
    static ApplicationCategoryClassifier classifier;
    return classifier;
}

// Scans the whole table, since it is not ordered by length. "com.jetbrains.PyCharm" is
// lower-cased, matches "com.jetbrains" and gives code. No present entry begins with another, so
// the length rule takes effect once a narrower prefix is added beside a broader one. An empty
// identifier matches nothing.
std::optional<ApplicationCategory> ApplicationCategoryClassifier::knownCategory(
    std::optional<std::string> const& bundleIdentifier)
{
    if (!bundleIdentifier) {
        return std::nullopt;
    }
    auto const lower = lowercased(*bundleIdentifier);
    KnownPrefix const* best = nullptr;
    for (auto const& entry : knownPrefixes) {
        // Strictly longer only, so the earlier entry wins a tie.
        if (lower.starts_with(entry.prefix) && (!best || entry.prefix.size() > best->prefix.size())) {
            best = &entry;
        }
    }
    return best ? std::optional(best->category) : std::nullopt;
}

std::optional<std::string> ApplicationCategoryClassifier::declaredCategoryType(
    appkit::RunningApplication const& application)
{
    auto const identifier = application.bundleIdentifier();
    if (!identifier) {
        return std::nullopt;
    }
    // A found entry may itself hold no value: that bundle was opened earlier and had no usable
    // type. It is returned as it is, so the bundle is not read again.
    if (auto cached = declaredTypes_.find(*identifier); cached != declaredTypes_.end()) {
        return cached->second;
    }
    auto const address = application.bundleURL();
    if (!address) {
        return std::nullopt;
    }
    auto const bundle = appkit::ApplicationBundle::open(*address);
    if (!bundle) {
        return std::nullopt;
    }
    std::optional<std::string> type;
    // The type check comes before the conversion because get<std::string>() throws on a value that
    // is not a string; such a value counts as no type.
    if (auto const value = bundle->infoValue("LSApplicationCategoryType"); value && value->is_string()) {
        type = value->get<std::string>();
    }
    // Reached only once the bundle has been opened, which is why the earlier returns leave no
    // entry and can be retried.
    declaredTypes_.emplace(*identifier, type);
    return type;
}

ApplicationCategory ApplicationCategoryClassifier::categoryForBundleIdentifier(
    std::optional<std::string> const& bundleIdentifier)
{
    if (!bundleIdentifier || bundleIdentifier->empty()) {
        return other;
    }
    if (auto known = knownCategory(bundleIdentifier)) {
        return *known;
    }
    // try_emplace stores other only when the identifier is new. If classify has already stored a
    // category read from the bundle, that one is returned unchanged.
    return categories_.try_emplace(*bundleIdentifier, other).first->second;
}

ApplicationCategory ApplicationCategoryClassifier::classify(
    std::optional<FocusedApplication> const& application, ExternalApplicationTracker const* tracker)
{
    if (!application || !application->bundleIdentifier || application->bundleIdentifier->empty()) {
        return other;
    }
    auto const& identifier = *application->bundleIdentifier;
    if (auto known = knownCategory(identifier)) {
        return *known;
    }
    if (auto cached = categories_.find(identifier); cached != categories_.end()) {
        return cached->second;
    }
    auto category = other;
    auto const running = tracker ? tracker->runningApplication(identifier) : nullptr;
    // The tracker falls back to the last application in front, which may be another one: its bundle says nothing
    // of this identifier.
    if (running && isSameApplication(running->bundleIdentifier(), identifier)) {
        category = categoryOfType(declaredCategoryType(*running));
    }
    // Stored even when no matching application was running or the tracker was null, so other then
    // stays the answer for this identifier although declaredCategoryType would be willing to try
    // again.
    categories_.emplace(identifier, category);
    return category;
}

} // namespace lumora
