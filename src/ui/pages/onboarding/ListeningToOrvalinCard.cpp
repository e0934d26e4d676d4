/*
 * Draws a small card with a header, a row of moving level bars and a caption. The bars follow
 * fixed heights, not sound: they start low, and their appearance on screen flips a shared state
 * that sends each one swinging to its full height. Under reduced motion they stand still at a
 * middle height.
 */
#include "ui/pages/onboarding/ListeningToOrvalinCard.hpp"

#include <array>

#include "platform/ui/Views.hpp"
#include "ui/pages/onboarding/detail/OnboardingChrome.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

// The number of entries sets the number of bars. The largest, 28, is also the fixed height of the
// row, so a taller bar needs a taller row.
constexpr std::array<double, 8> baseHeights { 12, 24, 16, 28, 18, 26, 14, 20 };

// The state is passed in because the bars must first be drawn low; the change made on appearing
// gives the animation its two ends.
ui::View levelBars(ui::State<bool> const& animating, bool reduceMotion)
{
    auto const accent = DesignSystem::accent.resolved();
    std::vector<ui::View> bars;
    for (int index = 0; index < static_cast<int>(baseHeights.size()); ++index) {
        auto bar = ui::shape(ui::Shape::capsule(true), accent)
                       .frame(3, ListeningToOrvalinCard::barHeight(index, reduceMotion, *animating))
                       .id("listening-bar-" + std::to_string(index));
        // Each bar starts 0.07 seconds after the one before, so the last, index 7, waits 0.49
        // seconds and the row moves as a wave.
        if (!reduceMotion) {
            ui::Animation swing;
            swing.curve = "easeInOut";
            swing.durationSeconds = 0.48;
            swing.repeatsForever = true;
            swing.delaySeconds = 0.07 * index;
            bar = bar.animation(swing);
        }
        bars.push_back(bar);
    }
    auto row = ui::row(std::move(bars), ui::VAlign::center, 3).frame(std::nullopt, 28).accessibilityHidden();
    // Returning here leaves the state untouched, as the still bars have no use for it.
    if (reduceMotion)
        return row;
    return row.onAppear([animating] { animating.set(true); });
}

ui::View listeningHeader()
{
    auto const accent = DesignSystem::accent.resolved();
    auto const disc = ui::symbol("waveform")
                          .font(ui::Font::system(13, ui::FontWeight::semibold))
                          .foreground(accent)
                          .frame(34, 34)
                          .background(accent.opacity(0.22), ui::Shape::circle());
    auto const titles = ui::column({ ui::text("ORVALIN")
                                           .font(ui::Font::system(10, ui::FontWeight::bold))
                                           .tracking(1.6)
                                           .foreground(ui::Color::white()),
                                       ui::text(onboarding::tr("account.hero.listening"))
                                           .font(ui::Font::forStyle(ui::TextStyle::caption))
                                           .foreground(ui::Color::white(0.78)) },
        ui::HAlign::leading, 1);
    return ui::row({ disc, titles }, ui::VAlign::center, 10);
}

} // namespace

// Bar 3 has a base of 28: it is 15.4 high under reduced motion, otherwise 4 before the animation
// and 28 once it runs. An index outside 0 to 7 makes at() throw, a negative one included, since
// the cast turns it into a huge value.
double ListeningToOrvalinCard::barHeight(int index, bool reduceMotion, bool animating)
{
    double const base = baseHeights.at(static_cast<std::size_t>(index));
    if (reduceMotion)
        return 0.55 * base;
    return animating ? base : 4;
}

ui::View ListeningToOrvalinCard::body() const
{
    // Read once and handed to the bars, so their heights and their animation follow the same
    // setting.
    bool const reduceMotion = ui::environment(ui::env::reduceMotion);
    auto const shape = ui::Shape::rounded(15, true);
    ui::Frame width;
    width.width = 204;
    width.alignment = ui::Alignment::leading();
    return ui::column({ listeningHeader(), levelBars(isAnimating, reduceMotion),
                          onboarding::wrapping(ui::text(onboarding::tr("account.hero.caption"))
                                                   .font(ui::Font::forStyle(ui::TextStyle::caption))
                                                   .foreground(ui::Color::white(0.88))) },
        ui::HAlign::leading, 12)
        .padding(16)
        .frame(width)
        .background(ui::Paint(ui::Material::ultraThin), shape)
        .background(ui::Color::black(0.35), shape)
        .clip(shape)
        .stroke(shape, ui::Color::white(0.18), 1)
        .shadow(ui::Color::black(0.28), 18, 0, 8)
        .environment(ui::env::colorScheme, ui::ColorScheme::dark)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(onboarding::tr("account.hero.listeningSummary"))
        .id("listening-card");
}

} // namespace lumora
