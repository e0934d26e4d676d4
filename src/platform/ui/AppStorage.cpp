/*
 * Links a key in the defaults to the view showing it: an observer tells the box when its key
 * changes, until the box's destructor removes that observer.
 */
#include "platform/ui/AppStorage.hpp"

namespace lumora::ui::detail {

AppStorageBox::~AppStorageBox() { defaults.removeObserver(token); }

std::shared_ptr<AppStorageBox> makeAppStorageBox(UserDefaults& defaults, std::string key, Executor* main)
{
    auto box = std::make_shared<AppStorageBox>(defaults, std::move(key));
    // An observer that owned the box would keep it alive, and the destructor that removes the
    // observer would never run.
    std::weak_ptr<AppStorageBox> weak = box;
    box->token = defaults.addObserver([weak, main, watched = box->key](std::string const& changed) {
        if (changed != watched)
            return;
        if (!main || main->isCurrent()) {
            if (auto live = weak.lock())
                live->changed();
            return;
        }
        main->post([weak] {
            if (auto live = weak.lock())
                live->changed();
        });
    });
    return box;
}

} // namespace lumora::ui::detail
