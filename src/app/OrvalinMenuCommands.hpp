#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/LanguageMode.hpp"
#include "platform/ui/Scene.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class LumoraModel;
class UpdateController;

// When the menus' items may be used; plain reads of the model so that views only apply them.
struct OrvalinMenuRules {
    static bool signedIn(LumoraModel const& model);
    // Copy and improve: signed in and a transcript to act on.
    static bool transcriptActionsEnabled(LumoraModel const& model);
    // Automatic insertion: signed in, no live insertion, no translation, not recording, not translating.
    static bool autoInsertEnabled(LumoraModel const& model);
    // Live insertion also needs the Accessibility permission.
    static bool liveInsertionEnabled(LumoraModel const& model);
    // The translation switch and its target: signed in, not recording, not translating.
    static bool translationControlsEnabled(LumoraModel const& model);

    // The spoken-language choice: `detect`, `automatic`, then the named languages in display order.
    static std::vector<LanguageMode> spokenLanguageOptions();
    // The choice's accessibility value: `languageName` of the mode.
    static std::string spokenLanguageValue(LanguageMode mode);
};

// The application's menu commands (application, dictation, "Aller à" and edit menus) and the menu-bar extra's
// menu, as views over the model and the update controller: titles, enabling and the presence of items follow the
// model on every render. Main thread only.
class OrvalinMenuCommands {
public:
    struct Actions {
        // Brings the main window to the front (the delegate's raise, with this retry count).
        std::function<void(int retryCount)> showMainWindow;
        // Asks the application to quit.
        std::function<void()> terminate;
    };

    OrvalinMenuCommands(std::shared_ptr<LumoraModel> model, std::shared_ptr<UpdateController> updates, Actions actions);

    std::vector<ui::CommandMenu> mainMenu() const;
    ui::View menuBarContent() const;

    struct Context; // what every item reads and calls

private:
    std::shared_ptr<Context const> context_;
};

} // namespace lumora
