#pragma once

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The cover's tall card: the presence eyebrow, the record disc with its breathing halo, the shortcut as keycaps
// and a hint. `pressed` draws the keycaps pressed; `breathing` lets the halo breathe while the disc is ready.
struct HomeCoverDictateCard {
    bool pressed = false;
    bool breathing = false;
    ui::State<bool> halo = false; // true once the card is on screen, so the breathing starts as a change

    ui::View body() const;
    // The drawing follows `pressed` and `breathing` (and the model, which it reads itself); `halo` is the view's own.
    friend bool operator==(HomeCoverDictateCard const& a, HomeCoverDictateCard const& b)
    {
        return a.pressed == b.pressed && a.breathing == b.breathing;
    }
};

} // namespace lumora
