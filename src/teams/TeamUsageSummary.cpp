/*
 * Decodes the usage summary from the top down: the summary reads its days and members, and each
 * member reads its applications, through the overloads for the nested types. No error is caught on
 * the way, so one malformed application fails the whole summary.
 */
#include "teams/TeamUsageSummary.hpp"

#include "platform/json/JsonFields.hpp"

namespace lumora {

void from_json(nlohmann::json const& json, TeamUsageSummary::Day& day)
{
    day.day = json::requiredField<std::string>(json, "day");
    day.dictations = json::requiredField<std::int64_t>(json, "dictations");
    day.insertions = json::requiredField<std::int64_t>(json, "insertions");
    day.durationMilliseconds = json::requiredField<std::int64_t>(json, "duration_milliseconds");
}

void from_json(nlohmann::json const& json, TeamUsageSummary::Member::Application& application)
{
    application.applicationBundle = json::requiredField<std::string>(json, "application_bundle");
    application.dictations = json::requiredField<std::int64_t>(json, "dictations");
    application.insertions = json::requiredField<std::int64_t>(json, "insertions");
    application.durationMilliseconds = json::requiredField<std::int64_t>(json, "duration_milliseconds");
}

// The e-mail and cost center may be absent, but "applications" must be there even for a member who
// used none; an empty array is enough.
void from_json(nlohmann::json const& json, TeamUsageSummary::Member& member)
{
    member.userID = json::requiredField<UUID>(json, "user_id");
    member.email = json::optionalField<std::string>(json, "email");
    member.costCenter = json::optionalField<std::string>(json, "cost_center");
    member.dictations = json::requiredField<std::int64_t>(json, "dictations");
    member.insertions = json::requiredField<std::int64_t>(json, "insertions");
    member.durationMilliseconds = json::requiredField<std::int64_t>(json, "duration_milliseconds");
    member.applications = json::requiredField<std::vector<TeamUsageSummary::Member::Application>>(json, "applications");
}

// The totals come from their own keys and are neither summed from the lists nor compared with
// them. A summary with a member_count of 5 and two members listed is therefore accepted as it
// stands.
void from_json(nlohmann::json const& json, TeamUsageSummary& summary)
{
    summary.periodDays = json::requiredField<std::int64_t>(json, "period_days");
    summary.memberCount = json::requiredField<std::int64_t>(json, "member_count");
    summary.activeMemberCount = json::requiredField<std::int64_t>(json, "active_member_count");
    summary.dictationCount = json::requiredField<std::int64_t>(json, "dictation_count");
    summary.insertionCount = json::requiredField<std::int64_t>(json, "insertion_count");
    summary.durationMilliseconds = json::requiredField<std::int64_t>(json, "duration_milliseconds");
    // nlohmann finds the element decoders by argument-dependent lookup, so they have to stay in
    // the namespace of these types.
    summary.days = json::requiredField<std::vector<TeamUsageSummary::Day>>(json, "days");
    summary.members = json::requiredField<std::vector<TeamUsageSummary::Member>>(json, "members");
}

} // namespace lumora
