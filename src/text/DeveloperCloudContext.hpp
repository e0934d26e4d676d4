#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "text/DeveloperContextSnapshot.hpp"

namespace lumora {

// The trimmed copy of a developer-context snapshot that a backend text-processing request carries under
// "developerContext": bounded counts and lengths (in user-perceived characters), and no selection, roots or date.
struct DeveloperCloudContext {
    struct Symbol {
        std::string name;
        std::string kind;
        std::string file;

        friend bool operator==(Symbol const&, Symbol const&) = default;
    };
    struct Terminal {
        std::string name;
        std::optional<std::string> cwd;

        friend bool operator==(Terminal const&, Terminal const&) = default;
    };

    std::optional<std::string> activeFile;
    std::vector<std::string> openFiles;
    std::optional<std::string> language;
    std::vector<Symbol> symbols;
    std::vector<std::string> diagnostics;
    std::optional<std::string> gitBranch;
    std::optional<Terminal> terminal;

    explicit DeveloperCloudContext(DeveloperContextSnapshot const& snapshot);

    friend bool operator==(DeveloperCloudContext const&, DeveloperCloudContext const&) = default;
};

// Keys as the field names; absent optional fields are left out.
void to_json(nlohmann::json& json, DeveloperCloudContext const& context);

} // namespace lumora
