#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "overlay/DictationOverlayState.hpp"
#include "overlay/OverlayPalette.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class DictationLevelMeter;

// The content of the dictation overlay: the listening layout of the style, the shared status layout of the other
// phases, and the stop and cancel actions while hovered. With `previewLevel` it is a still preview of the listening
// layout that ignores the phase and the pointer.
struct OverlayView {
    std::shared_ptr<DictationOverlayState> state;
    std::shared_ptr<DictationLevelMeter> meter; // none: an idle meter at 0
    std::optional<double> previewLevel;
    ui::State<bool> isHovering = false;

    ui::View body() const;

    // Derived on every redraw.
    double level() const;
    DictationOverlayStatus status() const;
    std::string timerText() const;
    std::string accessibilityValueText() const;
    void setHovering(bool inside) const;

    // "%02d:%02d" of whole minutes and seconds.
    static std::string timerText(int elapsedSeconds);

    // Pieces of the style layouts.
    struct Pieces;
};

// What the layouts of the fifteen styles are built from, for one redraw.
struct OverlayView::Pieces {
    OverlayView const& view;
    DictationOverlayStatus status;
    OverlaySurfaceColors colors;
    bool reduceMotion = false;

    ui::View titleLabel() const;
    ui::View secondaryText(std::string text) const;
    ui::View timerLabel(double size) const;
    ui::View titleAndShortcut(double spacing) const;
    ui::View divider() const;
    ui::View bars(int count, double barWidth, double maxHeight, bool squared = false) const;
    ui::View dot() const;
    ui::View overlayPanel(ui::View content) const;
    ui::View styleLayout() const;
    ui::View statusLayout() const;
};

// The catalog text of `key` in the interface language, through the environment's catalog when one is set; a
// missing key shows itself. Inside a body only.
std::string overlayText(std::string_view key);

} // namespace lumora
