#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The mock applications the demo cover types into, in tab order; the raw value is also the name shown.
enum class HomeCoverSurface { mail, notes, slack, safari };

inline constexpr std::array<HomeCoverSurface, 4> kHomeCoverSurfaces { HomeCoverSurface::mail, HomeCoverSurface::notes,
    HomeCoverSurface::slack, HomeCoverSurface::safari };

std::string_view rawValue(HomeCoverSurface surface);
std::optional<HomeCoverSurface> homeCoverSurface(std::string_view rawValue);

// The demo loop's progress: a phase, how many leading characters of the demo text show, and the time spent in the
// phase, advanced by fixed steps.
struct HomeCoverDemo {
    enum class Phase { pressing, speaking, typing, holding, fading };

    Phase phase = Phase::pressing;
    int visibleCharacters = 0;
    double phaseElapsed = 0;

    friend bool operator==(HomeCoverDemo const&, HomeCoverDemo const&) = default;

    static constexpr double kTick = 0.05;
    static constexpr double kPressing = 0.9;
    static constexpr double kSpeaking = 1.0;
    static constexpr double kPerCharacter = 0.045;
    static constexpr double kHolding = 1.8;
    static constexpr double kFading = 0.32;

    static HomeCoverDemo initial() { return {}; }
    // The whole text shown and the loop standing still; the cursor does not blink there.
    static HomeCoverDemo settled(int characters) { return { Phase::holding, characters, kHolding }; }

    // The value one fixed 0.05 s step later, for a text of `characters` user-perceived characters: the remainder
    // of each phase's time is carried into the next.
    HomeCoverDemo advanced(int characters) const;

    // What the other views take from the demo.
    bool waveformActive() const { return phase == Phase::speaking || phase == Phase::typing; }
    bool cardPressed() const { return phase == Phase::pressing; }
    bool cursorBlinks() const { return phase == Phase::holding && phaseElapsed < kHolding; }
    double textOpacity() const;
    // Whether the other views draw the same from both: the ticks between two such changes render nothing.
    bool drawsSame(HomeCoverDemo const& other) const
    {
        return visibleCharacters == other.visibleCharacters && textOpacity() == other.textOpacity()
            && cursorBlinks() == other.cursorBlinks() && cardPressed() == other.cardPressed()
            && waveformActive() == other.waveformActive();
    }
};

// The demo text in the interface language, and its length in user-perceived characters.
std::string homeCoverDemoText();
int homeCoverDemoLength();
// The first `count` user-perceived characters of `text` (all of it when shorter); never cuts one in two.
std::string homeCoverShownText(std::string_view text, int count);

// Replaces every "{name}" of the table by its value, by plain text replacement; other braces stay as written.
std::string replacingPlaceholders(std::string text, std::map<std::string, std::string> const& values);

} // namespace lumora
