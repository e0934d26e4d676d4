#pragma once

#include "platform/defaults/UserDefaults.hpp"
#include "runtime/Clock.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace lumora {

// User defaults kept in one owner-only JSON file (`$XDG_CONFIG_HOME/Lumora/defaults.json` in the
// application). The file is read once at load; every change rewrites it atomically before the
// call returns, and changes are written in the order they were made. A best-effort change is
// written by a thread of the defaults instead, the latest state once for changes that come
// close together; destroying the defaults writes what is still pending.
class FileUserDefaults final : public UserDefaults {
public:
    // An absent file starts empty. A damaged file is set aside whole, renamed in its folder to
    // "<name>-damaged-<yyyyMMdd-HHmmss UTC>.json" (setAsideCopy() tells where), and the defaults
    // start empty; it is never written over. Throws DefaultsError(unreadable) when the file exists
    // but cannot be read, and DefaultsError(damaged) when a damaged file cannot be set aside.
    static std::unique_ptr<FileUserDefaults> load(
        std::filesystem::path path, ManagedDefaults managed = {}, Clock const& clock = SystemClock::shared());

    ~FileUserDefaults() override;

    std::filesystem::path const& path() const { return path_; }
    std::optional<std::filesystem::path> const& setAsideCopy() const { return setAsideCopy_; }

protected:
    std::optional<DefaultsValue> storedValue(std::string_view key) const override;
    void store(std::string const& key, std::optional<DefaultsValue> value) override;
    void storeLater(std::string const& key, DefaultsValue value) override;

private:
    FileUserDefaults(std::filesystem::path path, ManagedDefaults managed, DefaultsValue::Dictionary values,
        std::optional<std::filesystem::path> setAsideCopy);

    // Writes `values` of change `generation` unless a later change is on disk already; fileMutex_ held.
    void writeLocked(DefaultsValue::Dictionary const& values, std::uint64_t generation);
    void writeBehind();

    std::filesystem::path const path_;
    std::optional<std::filesystem::path> const setAsideCopy_;
    mutable std::mutex mutex_; // guards: values_, generation_, stopping_; taken before fileMutex_
    DefaultsValue::Dictionary values_;
    std::uint64_t generation_ = 0; // counts the changes kept in values_
    bool stopping_ = false;
    std::condition_variable changed_;
    std::mutex fileMutex_; // guards: the file, writtenGeneration_ (one writer at a time)
    std::uint64_t writtenGeneration_ = 0;
    std::thread writer_; // started by the first best-effort change
};

} // namespace lumora
