#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

class LumoraModel;

// The frame of the Team page's creation sheets: title, explanation, the fields in a scroll view, then cancel
// (Escape) and confirm (never Return). Confirming runs `onConfirm` whatever the model then decides.
struct TeamCreationSheet {
    std::string title;
    std::string detail;
    std::string confirmTitle;
    bool canConfirm = false;
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
    ui::View fields;
    std::string identity; // of the sheet's root, for the page's tests and script
    ui::View body() const;
};

// The three sheets edit texts the model keeps, so closing one keeps what was typed.
struct TeamInvitationSheet {
    std::shared_ptr<LumoraModel> model;
    std::function<void()> onClose;
    static bool canConfirm(std::string const& email); // an at sign, as typed
    ui::View body() const;
};

struct TeamSharedTermSheet {
    std::shared_ptr<LumoraModel> model;
    std::function<void()> onClose;
    static bool canConfirm(std::string const& term);
    ui::View body() const;
};

struct TeamSharedSnippetSheet {
    std::shared_ptr<LumoraModel> model;
    std::function<void()> onClose;
    static bool canConfirm(std::string const& trigger, std::string const& content);
    ui::View body() const;
};

} // namespace lumora
