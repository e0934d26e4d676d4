#pragma once

#include <mutex>
#include <string>

namespace lumora {

class UserDefaults;

// The random identifier of this installation, sent with every polishing request. Read from (or, the first time,
// stored in) "lumora.installation-id" on first use, then kept for the life of the object; the model owns the
// process's one instance. `identifier()` may be called from any thread, the first calls racing safely.
class InstallationIdentity {
public:
    static constexpr char const* defaultsKey = "lumora.installation-id";

    // Reads nothing yet. `defaults` must outlive the identity.
    explicit InstallationIdentity(UserDefaults& defaults)
        : defaults_(defaults)
    {
    }

    // The stored text as it is, whatever it holds; when absent, a new upper-case UUID, stored.
    std::string const& identifier() const;

private:
    UserDefaults& defaults_;
    mutable std::once_flag once_;
    mutable std::string identifier_; // written once, under once_
};

} // namespace lumora
