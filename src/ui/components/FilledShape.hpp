#pragma once

#include "platform/ui/Shape.hpp"
#include "platform/ui/View.hpp"
#include "platform/ui/Views.hpp"

namespace lumora {

// A filled shape as a value of its own: behind a part drawn again often (a ticking guide, a pressed tile), it is
// kept as it is.
struct FilledShape {
    ui::Shape shape;
    ui::Paint paint;

    ui::View body() const { return ui::shape(shape, paint); }
    friend bool operator==(FilledShape const&, FilledShape const&) = default;
};

} // namespace lumora
