#pragma once

#include "platform/defaults/DefaultsValue.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace lumora {

// The administrator's managed values: read once from a file the application never writes
// (e.g. /etc/lumora/managed.json or the "Lumora" configuration folder's managed.json).
// Only keys beginning "orvalin.managed." are taken; the others are ignored. Immutable once built.
class ManagedDefaults {
public:
    ManagedDefaults() = default;
    explicit ManagedDefaults(DefaultsValue::Dictionary values);

    // An absent file gives no managed values. Throws DefaultsError: `unreadable` when the file
    // exists but cannot be read, `damaged` when it is not a JSON object of defaults values.
    static ManagedDefaults load(std::filesystem::path const& path);

    std::optional<DefaultsValue> lookup(std::string_view key) const;
    bool empty() const { return values_.empty(); }

private:
    DefaultsValue::Dictionary values_;
};

} // namespace lumora
