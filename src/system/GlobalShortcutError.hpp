#pragma once

#include <cstdint>
#include <stdexcept>

namespace lumora {

// Why a shortcut list was refused or could not be registered; what() is the French text shown to the user.
class GlobalShortcutError : public std::runtime_error {
public:
    enum class Kind {
        registrationFailed, // the system refused with `status()`
        modifierRequired,
        conflict, // macOS or another application holds the combination
        alreadyBound, // another target of this application holds it
        limitReached,
    };

    explicit GlobalShortcutError(Kind kind, std::int32_t status = 0);

    Kind kind() const { return kind_; }
    // The system's status; meaningful for `registrationFailed` only.
    std::int32_t status() const { return status_; }

    friend bool operator==(GlobalShortcutError const& a, GlobalShortcutError const& b)
    {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::registrationFailed || a.status_ == b.status_);
    }

private:
    Kind kind_;
    std::int32_t status_;
};

} // namespace lumora
