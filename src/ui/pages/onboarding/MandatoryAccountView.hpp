#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/AppearanceMode.hpp"

#include "platform/ui/Geometry.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class LumoraModel;

// The sign-in screen: full screen from the main window's gate, or the card alone inside the first-run flow. It owns
// presentation state only; the address, the password and every outcome are the model's. Reads the model from the
// environment. A new instance starts in sign-in mode with the remember box checked.
struct MandatoryAccountView {
    enum class Mode { signIn, create };
    enum class AuthFocus { email, password };

    bool embedded = false;
    ui::State<Mode> mode = Mode::signIn;
    ui::State<bool> rememberMe = true;
    ui::State<bool> showPassword = false;
    ui::State<bool> attemptedSubmit = false;
    ui::State<bool> appeared = false;
    ui::State<bool> visualDrift = false;
    ui::FocusState<AuthFocus> focusedField {};
    ui::State<bool> themeMenuOpen = false;

    MandatoryAccountView() = default;
    explicit MandatoryAccountView(bool isEmbedded)
        : embedded(isEmbedded)
    {
    }

    ui::View body() const;
    // The form's seven sections, for the card around them.
    ui::View accountForm(std::shared_ptr<LumoraModel> const& model, bool compact, double credentialsSpacing) const;

    // An "@" anywhere in the address as typed and eight user-perceived characters of password.
    static bool canSubmit(std::string const& email, std::string const& password);
    // Marks the attempt; calls the model only with a submittable form and no sign-in under way.
    void submit(LumoraModel& model) const;
    void selectMode(Mode selected) const;
    void toggleMode() const;
};

// The text of the tab and of the submit button of a mode.
std::string_view rawValue(MandatoryAccountView::Mode mode);

// The arrangement of the full screen for a window size.
struct SignInLayout {
    bool compact = false; // below 1120 wide or 740 high
    bool isShort = false; // below 660 high
    bool spacious = false; // at least 1240 by 800: the listening card shows
    double heroWidth = 0; // wide arrangement only
    std::optional<double> stripHeight; // compact and not short: the hero strip at the bottom
    friend bool operator==(SignInLayout const&, SignInLayout const&) = default;
};
SignInLayout signInLayout(ui::Size window);

// The measures of the column and card that hold the form.
struct SignInCardMetrics {
    std::optional<double> columnMaxWidth; // none: the embedded card takes the width it is given
    double columnPaddingH = 0;
    double columnPaddingV = 0;
    double cardSpacing = 18;
    double cardPadding = 22;
    double credentialsSpacing = 12;
    friend bool operator==(SignInCardMetrics const&, SignInCardMetrics const&) = default;
};
SignInCardMetrics signInCardMetrics(bool embedded, bool compact, bool isShort);

// The backdrop's glow: brighter and wider once the drift has started.
struct SignInGlow {
    double opacity = 0.035;
    double width = 480;
    friend bool operator==(SignInGlow const&, SignInGlow const&) = default;
};
SignInGlow signInGlow(bool visualDrift);

// One choice of the theme menu, in the order system, light, dark.
struct ThemeMenuItem {
    AppearanceMode mode = AppearanceMode::system;
    std::string_view key;
    std::string_view symbol;
    friend bool operator==(ThemeMenuItem const&, ThemeMenuItem const&) = default;
};
std::span<ThemeMenuItem const> themeMenuItems();
std::string_view themeSymbol(AppearanceMode mode);

} // namespace lumora
