/*
 * Shows the saved dictation shortcut as keycaps and keeps the row in step with the user defaults.
 * On its first appearance the row starts a watch, which posts a reload to the main executor for
 * each change it hears and writes the row's state through a binding. The same shortcut feeds the
 * drawn caps and the spoken hint, so the two agree. The static helpers can be used without a row,
 * by other controls too.
 */
#include "ui/pages/home/HomeShortcutKeys.hpp"

#include <array>
#include <utility>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/OnboardingState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/ShortcutPreferences.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace home {

// Hears every change of the user defaults, on the writer's thread, and reloads the saved shortcut on the main
// executor; the row's state changes only when the shortcut does. Removed from the defaults with the row.
class ShortcutWatch : public std::enable_shared_from_this<ShortcutWatch> {
public:
    // Construction alone observes nothing; start() registers the observer and stores its token.
    ShortcutWatch(UserDefaults& defaults, MainExecutor& main, ui::Binding<std::optional<GlobalShortcut>> shown)
        : defaults_(defaults)
        , main_(main)
        , shown_(std::move(shown))
    {
    }
    // The observer goes with the last owner of the watch. A reload already posted finds its weak
    // pointer expired and does nothing.
    ~ShortcutWatch() { defaults_.removeObserver(token_); }
    // A copy would hold the same token and remove the observer a second time.
    ShortcutWatch(ShortcutWatch const&) = delete;
    ShortcutWatch& operator=(ShortcutWatch const&) = delete;

    // Registration happens here and not in the constructor, because the callback needs a weak
    // pointer and that exists only once a shared_ptr owns the watch.
    static std::shared_ptr<ShortcutWatch> start(
        UserDefaults& defaults, MainExecutor& main, ui::Binding<std::optional<GlobalShortcut>> shown)
    {
        auto watch = std::make_shared<ShortcutWatch>(defaults, main, std::move(shown));
        std::weak_ptr<ShortcutWatch> weak = watch;
        // The callback holds the watch weakly, so the defaults do not keep it alive. It holds the
        // executor by reference, which must outlive the registration.
        watch->token_ = defaults.addObserver([weak, &main](std::string const&) {
            main.post([weak] {
                // Locking keeps the watch alive until reload() returns, even if the row lets go of
                // it meanwhile.
                if (auto live = weak.lock())
                    live->reload();
            });
        });
        return watch;
    }

private:
    void reload()
    {
        // The changed key is not looked at: any change reloads the shortcut, and the comparison
        // below drops those that left it the same.
        auto const saved = HomeShortcutKeys::savedDictationShortcut(defaults_);
        if (shown_.get() != saved)
            shown_.set(saved);
    }

    // Both references are borrowed; the defaults must still exist when the destructor removes the
    // observer.
    UserDefaults& defaults_;
    MainExecutor& main_;
    ui::Binding<std::optional<GlobalShortcut>> shown_;
    UserDefaults::ObserverToken token_;
};

} // namespace home

namespace {

// keycaps() walks this array in order, so the order here is the order on screen.
constexpr std::array<std::pair<ShortcutModifier, char const*>, 4> kModifierGlyphs { {
    { ShortcutModifier::control, "⌃" },
    { ShortcutModifier::option, "⌥" },
    { ShortcutModifier::shift, "⇧" },
    { ShortcutModifier::command, "⌘" },
} };

// Counts UTF-8 code points, not bytes: "⌃" takes three bytes and counts as 1, "Esc" counts as 3.
std::size_t characterCount(std::string const& label)
{
    std::size_t count = 0;
    // Bytes of the form 10xxxxxx continue a character, so the others mark one start each.
    for (unsigned char byte : label)
        count += (byte & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

} // namespace

GlobalShortcut HomeShortcutKeys::savedDictationShortcut(UserDefaults& defaults)
{
    try {
        auto const saved = ShortcutPreferences { defaults }.loadDictationShortcuts();
        if (!saved.empty())
            return saved.front();
    } catch (std::exception const&) {
        // an unreadable list shows the default
    }
    // Reached for an empty list as well as after an exception.
    return GlobalShortcut::defaultDictation();
}

std::string HomeShortcutKeys::hint(LumoraModel& model, GlobalShortcut const& shortcut)
{
    auto const language = uiLanguageCode();
    auto const name = shortcut.displayName();
    // Without the function key the hint names the shortcut alone, and the shortcut mode is not
    // consulted.
    if (!*model.onboarding().functionKeyAvailable)
        return localizedText("home.shortcut.comboOnly", language, { name });
    char const* modeKey = "home.shortcut.fnToggle";
    switch (*model.shortcutMode) {
    case ShortcutMode::toggle:
        break;
    case ShortcutMode::hold:
        modeKey = "home.shortcut.fnHold";
        break;
    case ShortcutMode::holdOrDoubleTap:
        modeKey = "home.shortcut.fnHoldOrDoubleTap";
        break;
    }
    // The mode's text is localized first and then put into the outer text, ahead of the shortcut's
    // name.
    return localizedText("home.shortcut.fnOrCombo", language, { localizedText(modeKey, language), name });
}

std::vector<HomeKeycap> HomeShortcutKeys::keycaps(GlobalShortcut const& shortcut, bool pressed)
{
    std::vector<HomeKeycap> caps;
    for (auto const& [modifier, glyph] : kModifierGlyphs) {
        if (shortcut.modifiers.contains(modifier))
            caps.push_back({ glyph, pressed });
    }
    caps.push_back({ displayLabel(shortcut.key), pressed });
    return caps;
}

ui::View HomeShortcutKeys::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // Before the first appearance the state is empty, so the saved shortcut is read directly and
    // the first drawing already has caps.
    auto const shown = shortcut->value_or(savedDictationShortcut(model->defaults()));
    std::vector<ui::View> caps;
    for (auto const& cap : keycaps(shown, pressed))
        caps.push_back(cap);
    return ui::row(std::move(caps), ui::VAlign::center, 5)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(hint(*model, shown))
        .id("home-shortcut-keys")
        .onAppear([model, shortcut = shortcut, watch = watch] {
            // Read again at each appearance; the watch is started just once and kept in the row's
            // state.
            shortcut.set(savedDictationShortcut(model->defaults()));
            if (!*watch)
                watch.set(home::ShortcutWatch::start(model->defaults(), model->mainExecutor(), shortcut.binding()));
        });
}

ui::View HomeKeycap::body() const
{
    auto const hairline = DesignSystem::hairline.resolved();
    auto const accent = DesignSystem::accent.resolved();
    // Labels of two or more characters get one point more on each side than single glyphs.
    double const side = characterCount(label) >= 2 ? 8 : 7;
    ui::Gradient shine;
    shine.stops = { { ui::Color::white(0.5), 0 }, { ui::Color::clear(), 0.5 } };
    ui::Frame band;
    band.height = 6;
    band.maxWidth = ui::kInfinity;
    // The gloss is inset by 1 at the top and sides, and its radius of 6 is the cap's 7 less that
    // inset, so the two curves run parallel.
    auto const gloss
        = ui::gradient(shine).clip(ui::Shape::rounded(6, true)).frame(band).padding(ui::EdgeInsets { 1, 1, 0, 1 });
    ui::Animation press;
    press.curve = "easeOut";
    press.durationSeconds = 0.18;
    return ui::text(label)
        .font(ui::Font::system(12, ui::FontWeight::medium).withMonospacedDigits())
        .foreground(DesignSystem::primary.resolved())
        .padding(ui::EdgeInsets { 4, side, 4, side })
        .background(DesignSystem::cardSurface.resolved(), ui::Shape::rounded(7, true))
        .overlay(gloss, ui::Alignment::top())
        .stroke(ui::Shape::rounded(7, true), pressed ? accent : hairline, 0.5)
        .shadow(ui::Color::black(0.05), 1, 0, 1)
        .scale(pressed ? 1.06 : 1.0)
        .animation(press)
        .accessibilityHidden();
}

} // namespace lumora
