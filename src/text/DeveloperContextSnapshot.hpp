#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Clock.hpp"

namespace lumora {

namespace files {
class ApplicationSupport;
}
struct DeveloperContextReadOutcome;

// The state of the developer's editor as an editor extension writes it: active and open files, symbols,
// diagnostics, roots, branch and terminal. A plain value; the file is read anew by every consumer.
struct DeveloperContextSnapshot {
    struct Symbol {
        std::string name;
        std::string kind;
        std::string file; // empty: the editor named no declaring file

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
    std::optional<std::string> selection;
    std::vector<Symbol> symbols;
    std::vector<std::string> diagnostics;
    std::optional<std::string> workspaceRoot;
    std::optional<std::string> gitRoot;
    std::optional<std::string> gitBranch;
    std::optional<Terminal> terminal;
    Date createdAt;

    // A snapshot counts as fresh from 0 to this age, both included.
    static constexpr double freshnessSeconds = 300;
    static constexpr std::size_t maximumSpeechHints = 80;
    // A bridge file larger than this is no snapshot: it is not read past this size.
    static constexpr std::size_t maximumFileBytes = 1024 * 1024;

    // "Lumora/DeveloperContext/current.json" in the data root.
    static std::filesystem::path currentFile(files::ApplicationSupport const& support);

    // Throws json::JsonDecodeError when the bytes are not a snapshot (ISO 8601 dates, required keys present).
    static DeveloperContextSnapshot decode(std::string_view bytes);
    // Reads and decodes `file`, a regular file of at most `maximumFileBytes`, and judges its age at `now`; any failure
    // is `Unavailable`, silently.
    static DeveloperContextReadOutcome readCurrent(std::filesystem::path const& file, Date now);

    // File and symbol names for the recogniser: last path components, unique, in code-point order, at most 80.
    std::vector<std::string> speechHints() const;

    struct ResolvedReferences {
        std::string text;
        std::vector<std::string> ambiguities; // in code-point order

        friend bool operator==(ResolvedReferences const&, ResolvedReferences const&) = default;
    };
    // The instruction with "arobase"/"at" + a file name and "symbole"/"symbol" + a symbol name replaced by
    // "@path" and "@path#name"; a reference that fits several files or symbols stays as spoken and is listed.
    ResolvedReferences resolveSpokenReferences(std::string_view in) const;

    friend bool operator==(DeveloperContextSnapshot const&, DeveloperContextSnapshot const&) = default;
};

// What reading the developer-context file gave: a fresh or stale snapshot, or none (absent, unreadable or
// undecodable).
struct DeveloperContextReadOutcome {
    enum class Kind { fresh, stale, unavailable };

    Kind kind = Kind::unavailable;
    std::optional<DeveloperContextSnapshot> snapshot; // present unless unavailable

    std::optional<DeveloperContextSnapshot> fresh() const { return kind == Kind::fresh ? snapshot : std::nullopt; }
};

} // namespace lumora
