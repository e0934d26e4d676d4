#include "platform/defaults/FileUserDefaults.hpp"

#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/detail/DefaultsJson.hpp"
#include "platform/files/DamagedFile.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"

#include <stdexcept>

namespace lumora {
namespace fs = std::filesystem;

FileUserDefaults::FileUserDefaults(
    fs::path path, ManagedDefaults managed, DefaultsValue::Dictionary values, std::optional<fs::path> setAsideCopy)
    : UserDefaults(std::move(managed))
    , path_(std::move(path))
    , setAsideCopy_(std::move(setAsideCopy))
    , values_(std::move(values))
{
}

std::unique_ptr<FileUserDefaults> FileUserDefaults::load(fs::path path, ManagedDefaults managed, Clock const& clock)
{
    std::optional<files::Bytes> bytes;
    try {
        bytes = files::readFileIfPresent(path);
    } catch (files::FileError const& error) {
        throw DefaultsError(DefaultsError::Kind::unreadable, path.string(), error.what());
    }
    DefaultsValue::Dictionary values;
    std::optional<fs::path> copy;
    if (bytes) {
        try {
            values = detail::decodeDefaultsDocument(*bytes);
        } catch (std::invalid_argument const&) {
            try {
                copy = files::setAsideDamaged(path, clock.now());
            } catch (files::FileError const& error) {
                throw DefaultsError(DefaultsError::Kind::damaged, path.string(), error.what());
            }
        }
    }
    return std::unique_ptr<FileUserDefaults>(
        new FileUserDefaults(std::move(path), std::move(managed), std::move(values), std::move(copy)));
}

std::optional<DefaultsValue> FileUserDefaults::storedValue(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) {
        return it->second;
    }
    return std::nullopt;
}

void FileUserDefaults::store(std::string const& key, std::optional<DefaultsValue> value)
{
    std::lock_guard lock(mutex_);
    // Change a copy and keep it only once it is on disk, so memory never holds what the file lacks.
    auto next = values_;
    if (value) {
        next.insert_or_assign(key, std::move(*value));
    } else {
        next.erase(key);
    }
    try {
        if (auto const folder = path_.parent_path(); !folder.empty() && !files::fileExists(folder)) {
            files::createDirectories(folder, files::FileProtection::complete);
        }
        files::atomicWrite(path_, detail::encodeDefaultsDocument(next), files::FileProtection::complete);
    } catch (files::FileError const& error) {
        throw DefaultsError(DefaultsError::Kind::writeFailed, path_.string(), error.what());
    }
    values_ = std::move(next);
}

} // namespace lumora
