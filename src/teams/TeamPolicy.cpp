/*
 * Converts the policy to and from JSON under the same fourteen keys. Reading is lenient about
 * absent keys, while writing spells out the whole policy, so a new field needs a line in both
 * functions.
 */
#include "teams/TeamPolicy.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

// Each field is assigned, so nothing of the policy's earlier value survives a full read: a switch
// that was on turns off when its key is absent. Fields are replaced in order, and a throw part-way
// leaves the earlier ones already changed.
void from_json(nlohmann::json const& json, TeamPolicy& policy)
{
    auto flag = [&](char const* key) { return json::fieldOr(json, key, false); };
    auto list = [&](char const* key) { return json::fieldOr(json, key, std::vector<std::string> {}); };
    policy.disableLocalHistory = flag("disable_local_history");
    policy.disableContextAwareness = flag("disable_context_awareness");
    policy.disableCloudTranscription = flag("disable_cloud_transcription");
    policy.disableAggregateMetrics = flag("disable_aggregate_metrics");
    policy.disablePersonalSync = flag("disable_personal_sync");
    policy.enforceSSO = flag("enforce_sso");
    policy.zeroDataRetention = flag("zero_data_retention");
    policy.disableNoteSharing = flag("disable_note_sharing");
    policy.hideUsageDashboard = flag("hide_usage_dashboard");
    policy.disableAutoTone = flag("disable_auto_tone");
    policy.autoInviteDomain = json::optionalField<std::string>(json, "auto_invite_domain");
    policy.applicationDenylist = list("application_denylist");
    policy.browserURLDenylist = list("browser_url_denylist");
    policy.ipAllowlist = list("ip_allowlist");
}

void to_json(nlohmann::json& json, TeamPolicy const& policy)
{
    // Since each element is a pair starting with a string, nlohmann builds an object here, not an
    // array. Adding an element of another shape would turn the whole value into an array.
    json = nlohmann::json {
        { "disable_local_history", policy.disableLocalHistory },
        { "disable_context_awareness", policy.disableContextAwareness },
        { "disable_cloud_transcription", policy.disableCloudTranscription },
        { "disable_aggregate_metrics", policy.disableAggregateMetrics },
        { "disable_personal_sync", policy.disablePersonalSync },
        { "enforce_sso", policy.enforceSSO },
        { "zero_data_retention", policy.zeroDataRetention },
        { "disable_note_sharing", policy.disableNoteSharing },
        { "hide_usage_dashboard", policy.hideUsageDashboard },
        { "disable_auto_tone", policy.disableAutoTone },
        { "auto_invite_domain", policy.autoInviteDomain ? nlohmann::json(*policy.autoInviteDomain) : nullptr },
        { "application_denylist", policy.applicationDenylist },
        { "browser_url_denylist", policy.browserURLDenylist },
        { "ip_allowlist", policy.ipAllowlist },
    };
}

} // namespace lumora
