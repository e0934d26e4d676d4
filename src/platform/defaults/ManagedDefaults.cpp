#include "platform/defaults/ManagedDefaults.hpp"

#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/defaults/detail/DefaultsJson.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"

#include <stdexcept>

namespace lumora {

ManagedDefaults::ManagedDefaults(DefaultsValue::Dictionary values)
{
    for (auto& [key, value] : values) {
        if (UserDefaults::isManagedKey(key)) {
            values_.emplace(key, std::move(value));
        }
    }
}

ManagedDefaults ManagedDefaults::load(std::filesystem::path const& path)
{
    std::optional<files::Bytes> bytes;
    try {
        bytes = files::readFileIfPresent(path);
    } catch (files::FileError const& error) {
        throw DefaultsError(DefaultsError::Kind::unreadable, path.string(), error.what());
    }
    if (!bytes) {
        return {};
    }
    try {
        return ManagedDefaults(detail::decodeDefaultsDocument(*bytes));
    } catch (std::invalid_argument const& error) {
        throw DefaultsError(DefaultsError::Kind::damaged, path.string(), error.what());
    }
}

std::optional<DefaultsValue> ManagedDefaults::lookup(std::string_view key) const
{
    if (auto it = values_.find(key); it != values_.end()) {
        return it->second;
    }
    return std::nullopt;
}

} // namespace lumora
