#pragma once

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "runtime/ComponentError.hpp"

namespace lumora {

// The backend's single sign-on policy for an e-mail address ("api/auth-policy").
struct EnterpriseAuthPolicy {
    bool ssoRequired = false; // "sso_required", required
};

// Throws json::JsonDecodeError when "sso_required" is missing or not a Boolean.
void from_json(nlohmann::json const& json, EnterpriseAuthPolicy& policy);

// The policy lookup got an answer other than HTTP 200. Described as the team service's outage,
// which is what the user sees for it.
class EnterpriseAuthPolicyError : public std::exception, public ComponentError {
public:
    enum class Kind { unavailable };

    explicit EnterpriseAuthPolicyError(int status)
        : status_(status)
        , description_(localizedText("team.service.unavailable", uiLanguageCode()))
    {
    }

    Kind kind() const noexcept { return Kind::unavailable; }
    int status() const noexcept { return status_; }
    char const* what() const noexcept override { return description_.c_str(); }

private:
    int status_;
    std::string description_;
};

} // namespace lumora
