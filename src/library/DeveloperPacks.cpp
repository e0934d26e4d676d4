/*
 * Keeps the developer pack as constant tables and merges it into the user's lists in place. The
 * merge goes through terms, aliases and then, if asked, snippets, and each check sees what was
 * added before it. The alias step can add words as well. Running it again on the same lists with
 * the same flag therefore adds nothing and returns zero counts.
 */
#include "library/DeveloperPacks.hpp"

#include <algorithm>
#include <array>

#include "library/LibraryText.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

constexpr std::array<std::string_view, 74> vocabulary { "API", "REST", "GraphQL", "JSON", "YAML", "HTTP", "HTTPS",
    "WebSocket", "OAuth", "JWT", "PKCE", "SSO", "SAML", "OIDC", "TypeScript", "JavaScript", "Swift", "Python", "Rust",
    "Go", "Kotlin", "React", "Next.js", "Node.js", "SwiftUI", "Swift Package Manager", "Supabase", "PostgreSQL",
    "MongoDB", "Redis", "Prisma", "Stripe", "GitHub", "GitLab", "Pull Request", "merge", "rebase", "commit", "Cursor",
    "VS Code", "Windsurf", "Claude", "ChatGPT", "Docker", "Kubernetes", "CI/CD", "Vercel", "AWS", "GCP", "Azure", "npm",
    "pnpm", "yarn", "Homebrew", "Xcode", "SPM", "camelCase", "snake_case", "kebab-case", "PascalCase", "endpoint",
    "middleware", "webhook", "schema", "migration", "bundle", "entitlement", "notarization", "sandbox", "ASR", "LLM",
    "embedding", "token", "latency" };

// Several spoken forms may share a written one, as "postgre sql" and "postgres" do, but each
// spoken form must be unique ignoring case or the later one is skipped. "REST API" and "PR" are
// the written forms absent from the vocabulary.
constexpr std::array<std::pair<std::string_view, std::string_view>, 45> aliases { {
    { "a p i", "API" },
    { "rest api", "REST API" },
    { "graph ql", "GraphQL" },
    { "ya ml", "YAML" },
    { "h t t p", "HTTP" },
    { "h t t p s", "HTTPS" },
    { "web socket", "WebSocket" },
    { "o auth", "OAuth" },
    { "j w t", "JWT" },
    { "p k c e", "PKCE" },
    { "s s o", "SSO" },
    { "type script", "TypeScript" },
    { "java script", "JavaScript" },
    { "next js", "Next.js" },
    { "node js", "Node.js" },
    { "swift ui", "SwiftUI" },
    { "supabase", "Supabase" },
    { "postgre sql", "PostgreSQL" },
    { "postgres", "PostgreSQL" },
    { "mongo db", "MongoDB" },
    { "mongo d b", "MongoDB" },
    { "git hub", "GitHub" },
    { "git lab", "GitLab" },
    { "pull request", "Pull Request" },
    { "p r", "PR" },
    { "vs code", "VS Code" },
    { "visual studio code", "VS Code" },
    { "wind surf", "Windsurf" },
    { "chat gpt", "ChatGPT" },
    { "docker", "Docker" },
    { "kubernetes", "Kubernetes" },
    { "k 8 s", "Kubernetes" },
    { "c i c d", "CI/CD" },
    { "vercell", "Vercel" },
    { "a w s", "AWS" },
    { "g c p", "GCP" },
    { "home brew", "Homebrew" },
    { "camel case", "camelCase" },
    { "snake case", "snake_case" },
    { "kebab case", "kebab-case" },
    { "pascal case", "PascalCase" },
    { "end point", "endpoint" },
    { "web hook", "webhook" },
    { "a s r", "ASR" },
    { "l l m", "LLM" },
} };

// The first two triggers carry the same content, so either phrase gives the same template.
constexpr std::array<DeveloperSnippetTemplate, 4> snippetPack { {
    { "gabarit résumé pr", "## Summary\n-\n\n## Test plan\n- [ ]" },
    { "gabarit pr summary", "## Summary\n-\n\n## Test plan\n- [ ]" },
    { "gabarit note technique", "## Contexte\n\n## Décision\n\n## Suivi\n-" },
    { "gabarit blocker", "Blocker : …\nImpact :\nNext step :" },
} };

bool packContainsIgnoringCase(std::vector<std::string> const& words, std::string_view term)
{
    return std::any_of(
        words.begin(), words.end(), [&](auto const& word) { return library::equalsIgnoringCase(word, term); });
}

} // namespace

// The spans returned here view constants with static storage, so they stay valid for the whole
// run.
std::span<std::string_view const> developerVocabulary() { return vocabulary; }
std::span<std::pair<std::string_view, std::string_view> const> developerAliases() { return aliases; }
std::span<DeveloperSnippetTemplate const> developerSnippetPack() { return snippetPack; }

// Starting from empty lists with snippets included, the counts are 76 terms (74 from the
// vocabulary, then "REST API" and "PR" from the aliases), 45 aliases and 4 snippets.
DeveloperPackCounts mergeDeveloperPacks(std::vector<std::string>& words, std::map<std::string, std::string>& aliasMap,
    std::vector<Snippet>& snippets, bool includeSnippets)
{
    DeveloperPackCounts counts;
    for (auto const term : vocabulary) {
        auto value = library::trimmed(term);
        // The user's own spelling wins: a list that holds "api" does not gain "API".
        if (!value.empty() && !packContainsIgnoringCase(words, value)) {
            words.push_back(std::move(value));
            ++counts.terms;
        }
    }
    library::sortIgnoringCase(words);

    for (auto const& [spoken, written] : aliases) {
        auto key = text::lowercased(library::trimmed(spoken));
        auto value = library::trimmed(written);
        // The map is searched entry by entry because its lookup is exact, and would miss a user's
        // key that differs only in case.
        bool const taken = std::any_of(aliasMap.begin(), aliasMap.end(),
            [&](auto const& entry) { return library::equalsIgnoringCase(entry.first, key); });
        // A taken key skips the whole entry, so its written form is not added to the words either.
        if (key.empty() || value.empty() || taken) {
            continue;
        }
        // Copied rather than moved, because the value is still needed below for the word list.
        aliasMap[key] = value;
        ++counts.aliases;
        if (!packContainsIgnoringCase(words, value)) {
            words.push_back(std::move(value));
            ++counts.terms;
        }
    }
    // Sorted again because the alias step may have appended words after the first sort.
    library::sortIgnoringCase(words);

    // Without the flag the snippets are left entirely alone, their order included.
    if (includeSnippets) {
        for (auto const& pack : snippetPack) {
            auto trigger = library::trimmed(pack.trigger);
            bool const taken = std::any_of(snippets.begin(), snippets.end(),
                [&](Snippet const& snippet) { return library::equalsIgnoringCase(snippet.trigger, trigger); });
            if (trigger.empty() || taken) {
                continue;
            }
            snippets.push_back({ UUID::random(), std::move(trigger), std::string(pack.content) });
            ++counts.snippets;
        }
        library::sortIgnoringCase(snippets, [](Snippet const& snippet) -> std::string_view { return snippet.trigger; });
    }
    return counts;
}

} // namespace lumora
