#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Signal.hpp"

namespace lumora::appkit {

// A pasteboard type, named by its uniform type identifier.
inline constexpr char const* plainTextType = "public.utf8-plain-text";

// The application's pasteboard: items of typed data and a change count that grows with every change, so a
// reader can tell whether anyone wrote since it last looked. Main thread only (its signal is single-threaded).
//
// The general pasteboard of this process is also shown to the person using the local page (the page offers
// what was last copied); other applications do not see it.
class Pasteboard {
public:
    // Everything the pasteboard holds, to put back after a temporary use (a paste through the pasteboard).
    struct Snapshot {
        std::vector<std::map<std::string, std::string>> items; // per item: type -> data
        std::int64_t changeCount = 0;
    };

    Pasteboard() = default;
    Pasteboard(Pasteboard const&) = delete;
    Pasteboard& operator=(Pasteboard const&) = delete;

    static Pasteboard& general();

    std::int64_t changeCount() const;
    // Empties the pasteboard; returns the new change count.
    std::int64_t clearContents();
    // Writes `text` as `type` into the first item (created when there is none). False for an empty type.
    bool setString(std::string text, std::string type = plainTextType);
    // The first item's data of `type`, when there is one.
    std::optional<std::string> string(std::string const& type = plainTextType) const;
    std::vector<std::string> types() const;

    Snapshot snapshot() const;
    // Puts the items back as they were (a new change: the change count still grows).
    void restore(Snapshot const& snapshot);

    // After each change.
    ui::Signal<>& changed() { return changed_; }

private:
    std::vector<std::map<std::string, std::string>> items_;
    std::int64_t changeCount_ = 0;
    ui::Signal<> changed_;
};

} // namespace lumora::appkit
