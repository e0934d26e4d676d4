// The sign-in screen around its form: the embedded card, or the full screen with its backdrop, top bar, hero and
// form column.
#include "ui/pages/onboarding/MandatoryAccountView.hpp"

#include <algorithm>
#include <array>

#include "app/LumoraModel.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/onboarding/ListeningToOrvalinCard.hpp"
#include "ui/pages/onboarding/ProofPill.hpp"
#include "ui/pages/onboarding/detail/OnboardingChrome.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/FlowLayout.hpp"

namespace lumora {

namespace {

constexpr double topBarHeight = 56;

constexpr std::array<ThemeMenuItem, 3> themeItems { {
    { AppearanceMode::system, "settings.theme.system", "circle.lefthalf.filled" },
    { AppearanceMode::light, "settings.theme.day", "sun.max.fill" },
    { AppearanceMode::dark, "settings.theme.dark", "moon.fill" },
} };

ui::Frame wideFrame()
{
    ui::Frame frame;
    frame.maxWidth = ui::kInfinity;
    return frame;
}

ui::Animation spring(double response, double damping, double delay)
{
    ui::Animation animation;
    animation.curve = "spring";
    animation.durationSeconds = response;
    animation.dampingFraction = damping;
    animation.delaySeconds = delay;
    return animation;
}

ui::Animation drift(double seconds)
{
    ui::Animation animation;
    animation.curve = "easeInOut";
    animation.durationSeconds = seconds;
    animation.repeatsForever = true;
    return animation;
}

// An element's entrance: its animation only when motion is allowed.
ui::View entering(ui::View view, bool reduceMotion, ui::Animation const& animation)
{
    return reduceMotion ? view : view.animation(animation);
}

ui::View brandMark()
{
    auto const square = ui::symbol("waveform")
                            .font(ui::Font::system(14, ui::FontWeight::bold))
                            .foreground(ui::Color::white())
                            .frame(30, 30)
                            .background(DesignSystem::accent.resolved(), ui::Shape::rounded(9, true))
                            .accessibilityHidden();
    return ui::row({ square, ui::text("Orvalin").font(ui::Font::system(16, ui::FontWeight::bold)).tracking(-0.25) },
        ui::VAlign::center, 10)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityTrait("header");
}

ui::View privacyStatusLine()
{
    auto const success = DesignSystem::positive.resolved();
    auto const text = onboarding::tr("account.hero.noAudio");
    return ui::row({ ui::shape(ui::Shape::circle(), success).frame(6, 6).accessibilityHidden(),
                       ui::text(text)
                           .font(ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::semibold))
                           .foreground(DesignSystem::primary.resolved().opacity(0.72))
                           .lineLimit(1) },
        ui::VAlign::center, 6)
        .padding({ 6, 10, 6, 10 })
        .background(success.opacity(0.12), ui::Shape::capsule(true))
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(text);
}

// The heroes' backdrop picture. The view layer draws no pictures, so the artwork is the placeholder drawn in code.
ui::View heroArtwork()
{
    ui::Gradient wash;
    wash.stops = { { ui::Color::rgb(0.36, 0.22, 0.2), 0 }, { ui::Color::rgb(0.55, 0.3, 0.25), 0.55 },
        { ui::Color::rgb(0.16, 0.12, 0.14), 1 } };
    wash.start = { 0, 0 };
    wash.end = { 1, 1 };
    return ui::gradient(wash).id("hero-artwork-placeholder");
}

ui::View zooming(ui::View artwork, bool drifting, double factor, double seconds, bool reduceMotion)
{
    auto const zoomed = artwork.scale(drifting && !reduceMotion ? factor : 1);
    return reduceMotion ? zoomed : zoomed.animation(drift(seconds));
}

ui::View heroCopy(bool spacious)
{
    auto const white = ui::Color::white();
    ui::Frame subtitleWidth;
    subtitleWidth.maxWidth = 380;
    subtitleWidth.alignment = ui::Alignment::leading();
    std::vector<ui::View> pills;
    for (auto const& [icon, key] : std::array<std::pair<char const*, char const*>, 3> { {
             { "lock.shield", "account.hero.noAudio" },
             { "cursorarrow.rays", "account.hero.insertAnywhere" },
             { "bolt.fill", "onboarding.step.shortcut.title" },
         } })
        pills.push_back(ProofPill { icon, onboarding::tr(key) });
    return ui::column({ ui::text(onboarding::tr("account.hero.eyebrow"))
                              .font(ui::Font::system(11, ui::FontWeight::bold))
                              .tracking(1.8)
                              .foreground(DesignSystem::accent.resolved()),
                          onboarding::wrapping(ui::text(onboarding::tr("account.hero.headline"))
                                                   .font(ui::Font::system(40, ui::FontWeight::bold))
                                                   .tracking(-0.8)
                                                   .foreground(white))
                              .padding({ 10, 0, 0, 0 }),
                          onboarding::wrapping(ui::text(onboarding::tr("account.hero.pitch"))
                                                   .font(ui::Font::system(15))
                                                   .foreground(white.opacity(0.86)))
                              .frame(subtitleWidth)
                              .padding({ 14, 0, 0, 0 })
                              .id("hero-subtitle"),
                          FlowLayout(8, 8, ui::VAlign::center)(std::move(pills)).padding({ 22, 0, 0, 0 }) },
        ui::HAlign::leading, 0)
        .padding({ 36, 36, 36, spacious ? 44.0 : 36.0 });
}

ui::Gradient shading(ui::Point start, ui::Point end, std::vector<ui::GradientStop> stops)
{
    ui::Gradient gradient;
    gradient.stops = std::move(stops);
    gradient.start = start;
    gradient.end = end;
    return gradient;
}

// The bar above both arrangements, with the theme menu: a view with equality, kept while a keystroke renders the
// screen again. The model and the menu's state are handles, the same for every render of one screen.
struct SignInTopBar {
    bool compact;
    double width;
    bool shown;
    bool reduceMotion;
    bool menuOpen;
    ui::State<bool> open;
    std::shared_ptr<LumoraModel> model;
    ui::View body() const;
    ui::View themeMenu() const;
    friend bool operator==(SignInTopBar const& a, SignInTopBar const& b)
    {
        return a.compact == b.compact && a.width == b.width && a.shown == b.shown && a.reduceMotion == b.reduceMotion
            && a.menuOpen == b.menuOpen && a.model == b.model;
    }
};

ui::View SignInTopBar::themeMenu() const
{
    auto const open = this->open;
    auto const primary = DesignSystem::primary.resolved();
    auto const title = onboarding::tr("settings.section.appearance");
    auto const button = ui::button(ui::symbol(std::string(themeSymbol(*model->appearanceMode)))
                                       .font(ui::Font::system(13, ui::FontWeight::semibold))
                                       .foreground(primary.opacity(0.85))
                                       .frame(34, 34)
                                       .background(primary.opacity(0.06), ui::Shape::circle())
                                       .hitArea(ui::Shape::circle()),
        [open] { open.set(!*open); })
                            .buttonStyle(ui::ButtonStyle::plain)
                            .help(title)
                            .accessibilityLabel(title)
                            .accessibilityHint(onboarding::tr("account.theme.hint"))
                            .id("sign-in-theme");
    if (!menuOpen)
        return button;
    std::vector<ui::View> items;
    for (auto const& item : themeItems) {
        auto const mode = item.mode;
        items.push_back(ui::button(ui::label(onboarding::tr(item.key), std::string(item.symbol)),
            [model = model, open, mode] {
                open.set(false);
                model->setAppearanceMode(mode);
            })
                            .buttonStyle(ui::ButtonStyle::borderless)
                            .id(std::string("sign-in-theme-") + std::string(rawValue(mode))));
    }
    auto const list = ui::column(std::move(items), ui::HAlign::leading, 2)
                          .padding(8)
                          .background(DesignSystem::raisedSurface.resolved(), ui::Shape::rounded(10, true))
                          .shadow(ui::Color::black(0.15), 10, 0, 4)
                          .fixedSize()
                          .offset(0, 40);
    return button.overlay(list, ui::Alignment { ui::HAlign::trailing, ui::VAlign::top });
}

ui::View SignInTopBar::body() const
{
    double const inset = compact ? 16 : 28;
    ui::Animation easeOut;
    easeOut.curve = "easeOut";
    easeOut.durationSeconds = 0.5;
    ui::Frame bar;
    bar.maxWidth = ui::kInfinity;
    bar.height = topBarHeight;
    auto const row = ui::row({ brandMark(), ui::spacer(12), themeMenu(), privacyStatusLine() }, ui::VAlign::center, 12)
                         .padding({ 0, inset, 0, inset })
                         .frame(bar)
                         .background(ui::color(DesignSystem::workspaceBackground.resolved()))
                         .overlay(ui::divider().foreground(DesignSystem::primary.resolved().opacity(0.07)),
                             ui::Alignment::bottom())
                         .opacity(shown ? 1 : 0)
                         .offset(0, shown ? 0 : -10);
    return entering(row, reduceMotion, easeOut).id("sign-in-top-bar").frame(width, topBarHeight);
}

// The picture side of the wide screen and the strip of the compact one. Views of their own with equality: a
// keystroke in the form renders the screen again, and these keep what they drew.
struct SignInHeroPanel {
    bool spacious;
    double width;
    double height;
    bool shown;
    bool drifting;
    bool reduceMotion;
    ui::View body() const;
    friend bool operator==(SignInHeroPanel const&, SignInHeroPanel const&) = default;
};

struct SignInHeroStrip {
    double width;
    double height;
    bool drifting;
    bool reduceMotion;
    ui::View body() const;
    friend bool operator==(SignInHeroStrip const&, SignInHeroStrip const&) = default;
};

ui::View SignInHeroPanel::body() const
{
    std::vector<ui::View> layers {
        zooming(heroArtwork(), drifting, 1.018, 14, reduceMotion)
            .frame(width, height)
            .clip(ui::Shape::rectangle())
            .accessibilityHidden(),
        ui::gradient(shading({ 0, 0.5 }, { 1, 0.5 },
                         { { ui::Color::black(0.82), 0 }, { ui::Color::black(0.42), 0.33 },
                             { ui::Color::black(0.14), 0.66 }, { ui::Color::clear(), 1 } }))
            .frame(width, height),
        ui::gradient(shading({ 0.5, 0 }, { 0.5, 1 },
                         { { ui::Color::clear(), 0 }, { ui::Color::black(0.28), 0.5 }, { ui::Color::black(0.78), 1 } }))
            .frame(width, height),
    };
    if (spacious) {
        auto card = ui::View(ListeningToOrvalinCard {})
                        .padding(36)
                        .frame(width, height, ui::Alignment { ui::HAlign::trailing, ui::VAlign::top })
                        .opacity(shown ? 1 : 0)
                        .offset(0, shown ? 0 : -14);
        layers.push_back(entering(card, reduceMotion, spring(0.8, 0.85, 0.28)));
    }
    auto copy = ui::column({ ui::spacer(0), heroCopy(spacious) }, ui::HAlign::leading, 0)
                    .frame(width, height, ui::Alignment { ui::HAlign::leading, ui::VAlign::bottom })
                    .opacity(shown ? 1 : 0)
                    .offset(shown ? 0 : -18, 0);
    layers.push_back(entering(copy, reduceMotion, spring(0.9, 0.88, 0.12)));
    return ui::layered(std::move(layers), ui::Alignment { ui::HAlign::leading, ui::VAlign::bottom })
        .frame(width, height)
        .clip(ui::Shape::rectangle())
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(onboarding::tr("account.hero.summary"))
        .id("sign-in-hero");
}

ui::View SignInHeroStrip::body() const
{
    ui::Frame strip;
    strip.maxWidth = ui::kInfinity;
    strip.minHeight = height;
    strip.maxHeight = height;
    auto const copy = ui::column({ ui::text(onboarding::tr("account.hero.stripHeadline"))
                                         .font(ui::Font::system(17, ui::FontWeight::semibold))
                                         .tracking(-0.35),
                                     onboarding::wrapping(ui::text(onboarding::tr("account.hero.stripCaption"))
                                                              .font(ui::Font::forStyle(ui::TextStyle::caption))
                                                              .foreground(ui::Color::white(0.84))) },
        ui::HAlign::leading, 4)
                          .padding({ 16, 20, 16, 20 })
                          .foreground(ui::Color::white());
    return ui::layered(
        { zooming(heroArtwork(), drifting, 1.025, 12, reduceMotion).frame(width, height).clip(ui::Shape::rectangle()),
            ui::gradient(
                shading({ 0.5, 0 }, { 0.5, 1 }, { { ui::Color::black(0.05), 0 }, { ui::Color::black(0.82), 1 } }))
                .frame(width, height),
            copy.frame(width, height, ui::Alignment { ui::HAlign::leading, ui::VAlign::bottom }) },
        ui::Alignment { ui::HAlign::leading, ui::VAlign::bottom })
        .clip(ui::Shape::rectangle())
        .frame(strip)
        .clip(ui::Shape::rectangle())
        .accessibilityHidden()
        .id("sign-in-strip")
        .frame(width, height);
}

} // namespace

std::span<ThemeMenuItem const> themeMenuItems() { return themeItems; }

std::string_view themeSymbol(AppearanceMode mode)
{
    for (auto const& item : themeItems) {
        if (item.mode == mode)
            return item.symbol;
    }
    return themeItems.front().symbol;
}

SignInLayout signInLayout(ui::Size window)
{
    SignInLayout layout;
    layout.compact = window.width < 1120 || window.height < 740;
    layout.isShort = window.height < 660;
    layout.spacious = window.width >= 1240 && window.height >= 800;
    if (!layout.compact)
        layout.heroWidth = 0.54 * window.width;
    if (layout.compact && !layout.isShort)
        layout.stripHeight = std::min(0.22 * window.height, 180.0);
    return layout;
}

SignInCardMetrics signInCardMetrics(bool embedded, bool compact, bool isShort)
{
    if (embedded)
        return { std::nullopt, 0, 0, 18, 22, 12 };
    if (!compact)
        return { 420, 36, 28, 22, 30, 12 };
    if (isShort)
        return { 460, 16, 8, 14, 18, 10 };
    return { 460, 16, 16, 18, 22, 12 };
}

SignInGlow signInGlow(bool visualDrift) { return visualDrift ? SignInGlow { 0.07, 560 } : SignInGlow {}; }

namespace {

struct Screen {
    MandatoryAccountView view;
    std::shared_ptr<LumoraModel> model;
    bool reduceMotion;

    ui::View formCard(bool compact, bool isShort) const
    {
        auto const metrics = signInCardMetrics(view.embedded, compact, isShort);
        auto const shape = ui::Shape::rounded(20, true);
        bool const shown = *view.appeared;
        ui::Frame stretch;
        stretch.maxWidth = ui::kInfinity;
        stretch.alignment = ui::Alignment::leading();
        auto card = ui::column(
            { view.accountForm(model, compact, metrics.credentialsSpacing) }, ui::HAlign::leading, metrics.cardSpacing)
                        .frame(stretch)
                        .padding(metrics.cardPadding)
                        .background(DesignSystem::cardSurface.resolved().opacity(0.55), shape)
                        .clip(shape)
                        .stroke(shape, DesignSystem::primary.resolved().opacity(0.07), 1)
                        .shadow(ui::Color::black(0.1), 12, 0, 5)
                        .opacity(shown ? 1 : 0)
                        .offset(0, shown ? 0 : 18)
                        .scale(shown ? 1 : 0.985);
        return entering(card, reduceMotion, spring(0.8, 0.85, 0.08)).id("sign-in-card").frame(wideFrame());
    }

    ui::View formColumn(bool compact, bool isShort, double width) const
    {
        auto const metrics = signInCardMetrics(false, compact, isShort);
        ui::Frame limit;
        limit.maxWidth = metrics.columnMaxWidth;
        ui::Frame centred;
        centred.maxWidth = ui::kInfinity;
        return formCard(compact, isShort)
            .frame(limit)
            .frame(centred)
            .padding({ metrics.columnPaddingV, metrics.columnPaddingH, metrics.columnPaddingV, metrics.columnPaddingH })
            .frame(width, std::nullopt);
    }

    ui::View topBarView(bool compact, double width) const
    {
        return ui::View(SignInTopBar {
            compact, width, *view.appeared, reduceMotion, *view.themeMenuOpen, view.themeMenuOpen, model });
    }

    // Sizes are given explicitly: the page stretches nothing through the layers around them.
    ui::View arrangement(ui::Size size) const
    {
        auto const layout = signInLayout(size);
        auto const canvas = ui::color(DesignSystem::canvas.resolved());
        double const below = size.height - topBarHeight;
        if (layout.compact) {
            double const strip = layout.stripHeight.value_or(0);
            std::vector<ui::View> parts { topBarView(true, size.width),
                ui::scroll(formColumn(true, layout.isShort, size.width))
                    .frame(size.width, below - strip)
                    .background(canvas)
                    .id("sign-in-scroll") };
            if (layout.stripHeight)
                parts.push_back(ui::View(SignInHeroStrip { size.width, strip, *view.visualDrift, reduceMotion }));
            return ui::column(std::move(parts), ui::HAlign::center, 0).frame(size.width, size.height);
        }
        double const formWidth = size.width - layout.heroWidth;
        return ui::column({ topBarView(false, size.width),
                              ui::row({ ui::View(SignInHeroPanel { layout.spacious, layout.heroWidth, below,
                                            *view.appeared, *view.visualDrift, reduceMotion }),
                                          ui::scroll(formColumn(false, false, formWidth))
                                              .frame(formWidth, below)
                                              .background(canvas)
                                              .id("sign-in-scroll") },
                                  ui::VAlign::center, 0) },
            ui::HAlign::center, 0)
            .frame(size.width, size.height);
    }

    ui::View backdrop(ui::Size size) const
    {
        auto const glowLook = signInGlow(*view.visualDrift);
        auto glow = ui::shape(ui::Shape::circle(), DesignSystem::accent.resolved().opacity(glowLook.opacity))
                        .frame(glowLook.width, glowLook.width)
                        .offset(0.42 * size.width, -0.38 * size.height)
                        .accessibilityHidden()
                        .id("sign-in-glow");
        if (!reduceMotion)
            glow = glow.animation(drift(8));
        auto const behind
            = ui::layered({ ui::color(DesignSystem::canvas.resolved()).frame(size.width, size.height), glow })
                  .frame(size.width, size.height)
                  .clip(ui::Shape::rectangle());
        return arrangement(size).background(behind).clip(ui::Shape::rectangle());
    }
};

// The full screen for one size, evaluated as a view of its own so that its colours follow the appearance.
struct SignInArrangement {
    Screen screen;
    ui::Size size;
    ui::View body() const { return screen.backdrop(size); }
};

} // namespace

ui::View MandatoryAccountView::body() const
{
    Screen const screen { *this, ui::environmentObject<LumoraModel>(), ui::environment(ui::env::reduceMotion) };
    auto const shown = appeared;
    if (embedded) {
        ui::Frame stretch;
        stretch.maxWidth = ui::kInfinity;
        stretch.alignment = ui::Alignment::leading();
        return screen.formCard(true, false).frame(stretch).onAppear([shown] { shown.set(true); });
    }
    auto const drifting = visualDrift;
    bool const reduceMotion = screen.reduceMotion;
    return ui::sizeReader([screen](ui::Size size) {
        return ui::View(SignInArrangement { screen, size });
    })
        .frame(ui::filling())
        .foreground(DesignSystem::primary.resolved())
        .onAppear([shown, drifting, reduceMotion] {
            shown.set(true);
            if (!reduceMotion)
                drifting.set(true);
        })
        .id("sign-in-screen");
}

} // namespace lumora
