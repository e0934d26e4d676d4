#pragma once

#include "account/BackendEnvironment.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// What the export asks of the save panel.
struct ExportSaveRequest {
    std::string title; // "Exporter mes données Orvalin"
    std::string proposedFileName; // "lumora-account-export-yyyy-MM-dd.json"
    std::string contentType; // "json", the only type allowed
    bool canCreateDirectories = true;
};

// Shows the save panel modally for the main actor and resumes there; nothing when the user does not confirm.
using ExportLocationChooser = std::function<Task<std::optional<std::filesystem::path>>(ExportSaveRequest)>;

// The signed-in user's account data on the backend: export to a file the user chooses, and
// definitive deletion. Stateless; every request carries the stored session's bearer token.
// Throws AccountDataClientError; writing the export throws files::FileError. Requests run on the
// environment's background executor; the export's panel and write run on `mainExecutor`.
// Everything referenced must outlive the returned tasks.
class AccountDataClient {
public:
    static constexpr double requestTimeoutSeconds = 60;

    AccountDataClient(
        BackendEnvironment environment, Executor& mainExecutor, Clock& clock, ExportLocationChooser chooseLocation);

    // Downloads "api/account-export", asks where to save it, writes the bytes as received
    // (atomically) and returns the file.
    Task<std::filesystem::path> exportAccountData() const;
    // Refuses anything but "DELETE" (trimmed) without a request; on success removes the stored
    // session and single sign-on verifier.
    Task<void> deleteAccount(std::string confirmation) const;

    // The body's trimmed message, else "La demande a échoué (HTTP <status>).".
    static std::string failureMessage(int status, std::string_view body);
    // "lumora-account-export-" + the date as yyyy-MM-dd in `timeZoneId` + ".json".
    static std::string exportFileName(Date date, std::string_view timeZoneId);

private:
    Task<std::string> send(std::string path, std::string method, std::optional<std::string> body) const;

    BackendEnvironment environment_;
    Executor* mainExecutor_;
    Clock* clock_;
    ExportLocationChooser chooseLocation_;
};

} // namespace lumora
