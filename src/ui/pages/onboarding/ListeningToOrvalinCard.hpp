#pragma once

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The hero's mock of a dictation in progress: a header, eight level bars that swing in a wave, and a caption. With
// reduced motion the bars stand still at 0.55 of their heights.
struct ListeningToOrvalinCard {
    ui::State<bool> isAnimating = false;

    ui::View body() const;

    // Bar `index` (0 to 7): its base height, 0.55 of it with reduced motion, 4 until the wave starts.
    static double barHeight(int index, bool reduceMotion, bool animating);
};

} // namespace lumora
