#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lumora::tray {

struct StatusMenuEntry {
    std::string identifier; // handed back when the entry is chosen
    std::string title; // what the menu shows

    bool operator==(StatusMenuEntry const&) const = default;
};

// The application's icon in the desktop's tray: a menu of entries, and a look that says whether a dictation records.
// Main thread only; a choice reaches the handler on the executor the implementation was made with.
class StatusIcon {
public:
    using ChoiceHandler = std::function<void(std::string const& identifier)>;

    virtual ~StatusIcon() = default;

    // Replaces the menu's entries, in order.
    virtual void setMenu(std::vector<StatusMenuEntry> entries) = 0;
    // While recording the icon asks for attention, with the recording icon.
    virtual void setRecording(bool recording) = 0;
    // The handler of the entries a person chooses; a choice made before there is one is dropped.
    virtual void setChoiceHandler(ChoiceHandler handler) = 0;
};

} // namespace lumora::tray
