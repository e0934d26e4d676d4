#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/home/HomeCoverDemo.hpp"

namespace lumora {

// The cover's two-part headline and subtitle, sized by the workspace's size class from the environment.
struct HomeCoverTitle {
    ui::View body() const;
    friend bool operator==(HomeCoverTitle const&, HomeCoverTitle const&) = default;
};

// A row of bars that ripple while the demo speaks or types; still, they rest at 0.42 of their height, half seen.
// The ripple is an animation the page plays: no tick moves it.
struct HomeCoverWaveform {
    bool active = false;
    std::vector<double> amplitudes;
    ui::State<bool> raised = false; // true once on screen, so the rise starts as a change

    ui::View body() const;
    // The drawing follows `active` and the amplitudes; `raised` is the view's own.
    friend bool operator==(HomeCoverWaveform const& a, HomeCoverWaveform const& b)
    {
        return a.active == b.active && a.amplitudes == b.amplitudes;
    }

    static std::vector<double> const& demoAmplitudes();
};

// The typed line's caret, fading in and out while it blinks.
struct HomeCoverCursor {
    bool blinking = false;
    ui::State<bool> dimmed = false; // true once on screen, so the blink starts as a change

    ui::View body() const;
    friend bool operator==(HomeCoverCursor const& a, HomeCoverCursor const& b) { return a.blinking == b.blinking; }
};

// The mock application window: window buttons, one tab per surface, a divider and the selected surface's body
// with the demo text typed into it.
struct HomeCoverIllustration {
    HomeCoverDemo demo;
    HomeCoverSurface surface = HomeCoverSurface::mail;
    std::function<void(HomeCoverSurface)> select; // the tabs call it; the cover's forwards to its latest handler
    double bodyHeight = 124;

    ui::View body() const;
    // `select` is left out: the cover hands a forwarder that always reaches its newest handler. Of the demo, only
    // what the window draws counts.
    friend bool operator==(HomeCoverIllustration const& a, HomeCoverIllustration const& b)
    {
        return a.demo.visibleCharacters == b.demo.visibleCharacters && a.demo.textOpacity() == b.demo.textOpacity()
            && a.demo.cursorBlinks() == b.demo.cursorBlinks() && a.surface == b.surface && a.bodyHeight == b.bodyHeight;
    }

    // The demo text as far as it is typed, its caret, and a spacer.
    static ui::View typedLine(HomeCoverDemo const& demo);
    ui::View surfaceBody() const;
    ui::View mailSurface() const;
    ui::View notesSurface() const;
    ui::View slackSurface() const;
    ui::View browserSurface() const;
    // The first characters of the first two words; a name of spaces only gives none.
    static std::string initials(std::string_view name);
};

} // namespace lumora
