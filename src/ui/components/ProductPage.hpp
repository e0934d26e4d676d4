#pragma once

#include <string>

#include "platform/ui/Geometry.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The sizes of a page's column for a page area (Algorithms of the page frame),
// in points.
struct ProductPageMetrics {
    double columnSpacing = 0;
    double maximumWidth = 0;
    double horizontalPadding = 0;
    double verticalPadding = 0;
    double titleSize = 0;

    friend bool operator==(ProductPageMetrics const&, ProductPageMetrics const&) = default;
};

ProductPageMetrics productPageMetrics(ui::Size area);

// The frame of a page of the main window: a vertically scrolling column on the
// canvas, a header (symbol tile, title, subtitle, the page's action) above the
// content, its width, margins and spacing following the page area, which the
// frame measures and republishes as the workspace metrics of its content. A
// group as content gives one column child per view.
struct ProductPage {
    std::string title;
    std::string subtitle;
    std::string symbol;
    ui::View action;
    ui::View content;

    ui::View body() const;

    // The same texts around the same action and content descriptions: a page whose body is walked again without
    // running hands over the very same ones, and its frame (header, size reader) is then kept.
    friend bool operator==(ProductPage const& a, ProductPage const& b)
    {
        return a.title == b.title && a.subtitle == b.subtitle && a.symbol == b.symbol
            && &a.action.data() == &b.action.data() && &a.content.data() == &b.content.data();
    }
};

} // namespace lumora
