/*
 * Moves the cover demo's loop forward one fixed step at a time and supplies the text it types. A
 * step gives a new value and leaves the old one untouched, so the caller keeps the result and
 * passes it back in. The character count given to `advanced` must come from the text that
 * `homeCoverShownText` cuts, since both count user-perceived characters.
 */
#include "ui/pages/home/HomeCoverDemo.hpp"

#include <algorithm>

#include "app/LocalizedCatalogStore.hpp"
#include "library/CharacterPrefix.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

std::string_view rawValue(HomeCoverSurface surface)
{
    switch (surface) {
    case HomeCoverSurface::mail:
        return "Mail";
    case HomeCoverSurface::notes:
        return "Notes";
    case HomeCoverSurface::slack:
        return "Slack";
    case HomeCoverSurface::safari:
        return "Safari";
    }
    return "Mail";
}

// An exact, case-sensitive match on the raw value: "Notes" is found, "notes" gives nullopt.
std::optional<HomeCoverSurface> homeCoverSurface(std::string_view raw)
{
    for (auto const surface : kHomeCoverSurfaces) {
        if (rawValue(surface) == raw)
            return surface;
    }
    return std::nullopt;
}

HomeCoverDemo HomeCoverDemo::advanced(int characters) const
{
    int const n = std::max(characters, 0);
    auto p = phase;
    int v = visibleCharacters;
    double e = phaseElapsed + kTick;
    // Each check falls through to the next after a transition; fading goes round once more into pressing.
    for (;;) {
        switch (p) {
        case Phase::pressing:
            if (e < kPressing)
                return { p, v, e };
            p = Phase::speaking, v = 0, e -= kPressing;
            [[fallthrough]];
        case Phase::speaking:
            if (e < kSpeaking)
                return { p, v, e };
            p = Phase::typing, v = 0, e -= kSpeaking;
            [[fallthrough]];
        case Phase::typing: {
            // 0.10 s into typing gives k = 2, so two characters show. The minimum is taken before
            // narrowing to int, so v never passes n.
            auto const k = static_cast<long long>(e / kPerCharacter);
            v = static_cast<int>(std::min<long long>(n, k));
            if (k < n)
                return { p, v, e };
            // Rounding in the product can leave the remainder a hair below zero, hence the clamp.
            // With n = 0 typing is passed through at once.
            p = Phase::holding, v = n, e = std::max(0.0, e - n * kPerCharacter);
        }
            [[fallthrough]];
        case Phase::holding:
            if (e < kHolding)
                return { p, v, e };
            p = Phase::fading, e -= kHolding;
            [[fallthrough]];
        case Phase::fading:
            if (e < kFading)
                return { p, v, e };
            p = Phase::pressing, v = 0, e -= kFading;
            // Round again into the pressing check: every phase consumes time, so this ends.
            break;
        }
    }
}

double HomeCoverDemo::textOpacity() const
{
    return phase == Phase::fading ? std::max(0.0, 1.0 - phaseElapsed / kFading) : 1.0;
}

std::string homeCoverDemoText() { return localizedText("home.cover.demo.body", uiLanguageCode()); }

int homeCoverDemoLength() { return static_cast<int>(text::graphemeCount(homeCoverDemoText())); }

std::string homeCoverShownText(std::string_view text, int count)
{
    return library::characterPrefix(text, static_cast<std::size_t>(std::max(count, 0)));
}

std::string replacingPlaceholders(std::string text, std::map<std::string, std::string> const& values)
{
    // Each search resumes behind the inserted value, so a value holding its own placeholder cannot
    // loop. Names later in the map's order are still replaced inside values inserted earlier.
    for (auto const& [name, value] : values) {
        auto const braced = "{" + name + "}";
        std::string out;
        std::size_t from = 0;
        for (auto at = text.find(braced); at != std::string::npos; at = text.find(braced, from)) {
            out.append(text, from, at - from).append(value);
            from = at + braced.size();
        }
        text = out.append(text, from, std::string::npos);
    }
    return text;
}

} // namespace lumora
