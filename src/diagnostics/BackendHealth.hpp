#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "diagnostics/DiagnosticRow.hpp"

namespace lumora {

// The backend's answer on "api/health". Unknown keys are ignored.
struct BackendHealth {
    struct Services {
        bool openai = false;
        bool supabase = false;
        bool databaseSchema = false;
        bool durableRateLimit = false;
        std::optional<bool> asrModelManifest;
        std::optional<bool> asrRuntimeNotarized;

        friend bool operator==(Services const&, Services const&) = default;
    };

    std::string status;
    Services services;

    // The four services the backend itself needs.
    bool coreServicesHold() const;
    // The services panel's rows, in display order. Labels and values are catalog keys, "OpenAI" and "Supabase"
    // plain names that the catalog gives back unchanged.
    std::vector<DiagnosticRow> rows() const;
    // The note under the rows: the status is exactly "degraded" while the core services hold.
    bool showsDegradedRuntimeNote() const;

    friend bool operator==(BackendHealth const&, BackendHealth const&) = default;
};

// "status" (text) and "services" are required, and so are "openai", "supabase", "database_schema" and
// "durable_rate_limit" (booleans) in it; "asr_model_manifest" and "asr_runtime_notarized" may be absent or null.
// Throws json::JsonDecodeError.
void from_json(nlohmann::json const& json, BackendHealth& health);

} // namespace lumora
