#pragma once

#include "platform/defaults/UserDefaults.hpp"
#include "runtime/Clock.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace lumora {

// User defaults kept in one owner-only JSON file (`$XDG_CONFIG_HOME/Lumora/defaults.json` in the
// application). The file is read once at load; every change rewrites it atomically before the
// call returns, and changes are written in the order they were made.
class FileUserDefaults final : public UserDefaults {
public:
    // An absent file starts empty. A damaged file is set aside whole, renamed in its folder to
    // "<name>-damaged-<yyyyMMdd-HHmmss UTC>.json" (setAsideCopy() tells where), and the defaults
    // start empty; it is never written over. Throws DefaultsError(unreadable) when the file exists
    // but cannot be read, and DefaultsError(damaged) when a damaged file cannot be set aside.
    static std::unique_ptr<FileUserDefaults> load(
        std::filesystem::path path, ManagedDefaults managed = {}, Clock const& clock = SystemClock::shared());

    std::filesystem::path const& path() const { return path_; }
    std::optional<std::filesystem::path> const& setAsideCopy() const { return setAsideCopy_; }

protected:
    std::optional<DefaultsValue> storedValue(std::string_view key) const override;
    void store(std::string const& key, std::optional<DefaultsValue> value) override;

private:
    FileUserDefaults(std::filesystem::path path, ManagedDefaults managed, DefaultsValue::Dictionary values,
        std::optional<std::filesystem::path> setAsideCopy);

    std::filesystem::path const path_;
    std::optional<std::filesystem::path> const setAsideCopy_;
    mutable std::mutex mutex_; // guards: values_, and the file (one writer at a time, in change order)
    DefaultsValue::Dictionary values_;
};

} // namespace lumora
