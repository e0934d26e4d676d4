#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lumora::accountservice {

// The backend's personal-sync state: per workspace and resource key, the latest state a device pushed. A mutation
// applies only above the stored version (else 409), an idempotency key seen before gets its first answer again
// without applying anything, and pages list the resources in key order. Every member may be called from any
// thread.
class PersonalSyncLedger {
public:
    struct Answer {
        int status = 200;
        std::string body;
    };

    // The page of GET "api/personal-sync" for its query values; 400 for a query that names no workspace or a bad
    // limit or offset.
    Answer page(std::string const& workspaceID, std::string const& limit, std::string const& offset) const;
    // POST "api/personal-sync" with its body and "Idempotency-Key" (400 without one).
    Answer apply(std::string const& body, std::string const& idempotencyKey);

    // Pages of this many resources whatever the limit asked for, as a backend may choose; nothing: the limit.
    void setPageSize(std::optional<std::size_t> size);
    // A resource in its wire form, stored as is under its key (tests that need a large or odd workspace).
    void store(std::string const& workspaceID, nlohmann::json resource);

private:
    mutable std::mutex mutex_; // guards: workspaces_, answers_, pageSize_
    std::map<std::string, std::map<std::string, nlohmann::json>> workspaces_; // by upper-case workspace, then key
    std::map<std::string, Answer> answers_; // by idempotency key
    std::optional<std::size_t> pageSize_;
};

} // namespace lumora::accountservice
