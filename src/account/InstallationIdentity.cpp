#include "account/InstallationIdentity.hpp"

#include "platform/defaults/UserDefaults.hpp"
#include "platform/text/UUID.hpp"

namespace lumora {

std::string const& InstallationIdentity::identifier() const
{
    std::call_once(once_, [this] {
        if (auto stored = defaults_.stringForKey(defaultsKey)) {
            identifier_ = std::move(*stored);
            return;
        }
        identifier_ = UUID::random().uuidString();
        try {
            defaults_.set(defaultsKey, identifier_);
        } catch (std::exception const&) {
            // Kept for this run; the defaults store reports its own failure.
        }
    });
    return identifier_;
}

} // namespace lumora
