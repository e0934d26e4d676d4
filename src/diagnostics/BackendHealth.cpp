#include "diagnostics/BackendHealth.hpp"

#include <nlohmann/json.hpp>

#include "platform/json/JsonFields.hpp"

namespace lumora {
namespace {

DiagnosticRow serviceRow(std::string label, bool holds, char const* holdsValue, char const* failsValue)
{
    return { std::move(label), holds ? holdsValue : failsValue,
        holds ? DiagnosticState::healthy : DiagnosticState::attention };
}

BackendHealth::Services decodeServices(nlohmann::json const& value)
{
    BackendHealth::Services services;
    services.openai = json::requiredField<bool>(value, "openai");
    services.supabase = json::requiredField<bool>(value, "supabase");
    services.databaseSchema = json::requiredField<bool>(value, "database_schema");
    services.durableRateLimit = json::requiredField<bool>(value, "durable_rate_limit");
    services.asrModelManifest = json::optionalField<bool>(value, "asr_model_manifest");
    services.asrRuntimeNotarized = json::optionalField<bool>(value, "asr_runtime_notarized");
    return services;
}

} // namespace

bool BackendHealth::coreServicesHold() const
{
    return services.openai && services.supabase && services.databaseSchema && services.durableRateLimit;
}

std::vector<DiagnosticRow> BackendHealth::rows() const
{
    return {
        serviceRow("diagnostics.row.orvalinApi", coreServicesHold(), "diagnostics.service.operationalFeminine",
            "diagnostics.service.degradedFeminine"),
        serviceRow("OpenAI", services.openai, "diagnostics.service.operational", "diagnostics.service.unavailable"),
        serviceRow("Supabase", services.supabase && services.databaseSchema, "diagnostics.service.operational",
            "diagnostics.service.incomplete"),
        serviceRow("diagnostics.row.rateLimiting", services.durableRateLimit, "diagnostics.service.durable",
            "diagnostics.service.degraded"),
        serviceRow("diagnostics.row.signedAsrModel", services.asrModelManifest.value_or(false),
            "diagnostics.service.published", "diagnostics.service.notConfigured"),
        serviceRow("diagnostics.row.asrRuntime", services.asrRuntimeNotarized.value_or(false),
            "diagnostics.service.notarized", "diagnostics.service.notarizationRequired"),
    };
}

bool BackendHealth::showsDegradedRuntimeNote() const { return status == "degraded" && coreServicesHold(); }

void from_json(nlohmann::json const& json, BackendHealth& health)
{
    health.status = json::requiredField<std::string>(json, "status");
    auto const& services = json::requiredField<nlohmann::json>(json, "services");
    health.services = json::detail::atKey("services", [&] { return decodeServices(services); });
}

} // namespace lumora
