#pragma once

namespace lumora {

class UserDefaults;

// Last synchronised state per resource and the device identity, kept in user defaults.
// Its reads and writes come with personal sync.
class PersonalSyncStateStore {
public:
    explicit PersonalSyncStateStore(UserDefaults& defaults)
        : defaults_(&defaults)
    {
    }

    UserDefaults& defaults() const { return *defaults_; }

private:
    UserDefaults* defaults_;
};

} // namespace lumora
