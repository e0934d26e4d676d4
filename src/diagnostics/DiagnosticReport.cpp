#include "diagnostics/DiagnosticReport.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "platform/text/DateFormats.hpp"
#include "platform/text/RegularExpression.hpp"

namespace lumora {
namespace {

using text::RegularExpression;

constexpr std::string_view maskedToken = "[jeton]";
// Secrets shorter than this would mask ordinary words; no token of the application is that short.
constexpr std::size_t shortestSecret = 4;

struct RedactionRule {
    RegularExpression expression;
    std::string replacementTemplate;
};

// The e-mail rule starts only where a run of address characters starts, or where the last match ended (a domain's
// characters are address characters too). Every start inside one run reaches the same "@" or none, so the matches
// are those of "[\p{L}\p{N}._%+-]+(@|%40)[\p{L}\p{N}.-]+\.\p{L}{2,}", found in linear time instead of rescanning the
// run from each of its characters. Letters of any script: a local part is often a name ("léa.martin").
constexpr char const* emailPattern = R"((?:(?<![\p{L}\p{M}\p{N}._%+\-])|\G)[\p{L}\p{M}\p{N}._%+\-]+(?:@|%40))"
                                     R"([\p{L}\p{M}\p{N}.\-]+\.\p{L}{2}\p{L}*)";

// "x{n}x*" stands for "x{n,}": the matcher repeats a plain "x*" without keeping a backtracking entry per character,
// so a run of a megabyte stays within its stack.
std::vector<RedactionRule> buildRules()
{
    std::pair<char const*, char const*> const sources[] {
        { emailPattern, "[e-mail]" },
        { R"((?i)\bbearer(?:\s*:\s*|\s+)[A-Za-z0-9._~+/=\-]+)", "Bearer [jeton]" },
        // Secret, publishable and restricted keys of key services.
        { R"(\b(?:(?:sk|pk|rk)-|[spr]k_(?:live|test)_)[A-Za-z0-9_\-]{3}[A-Za-z0-9_\-]*)", "[jeton]" },
        // A value given to a field that names a secret: "password=…", "\"password\": \"…\"".
        { R"((?i)\b((?:password|passwd|passphrase|pwd|secret|client_secret|api_?key|access_token|refresh_token|id_token|token)["']?\s*[=:]\s*["']?)[^\s&"',;]+)",
            "$1[jeton]" },
        { R"(\beyJ[A-Za-z0-9_=\-]+(?:\.[A-Za-z0-9_=.\-]+)*)", "[jeton]" },
        { R"((?<![A-Za-z0-9+/=_\-])(?=[A-Za-z0-9+/=_\-]*[0-9])(?=[A-Za-z0-9+/=_\-]*[A-Za-z])[A-Za-z0-9+/=_\-]{20}[A-Za-z0-9+/=_\-]*(?![A-Za-z0-9+/=_\-]))",
            "[jeton]" },
        { R"(\b[0-9a-fA-F]{20}[0-9a-fA-F]*\b)", "[jeton]" },
    };
    std::vector<RedactionRule> rules;
    for (auto const& [pattern, replacement] : sources) {
        try {
            rules.push_back({ RegularExpression::create(pattern), replacement });
        } catch (std::exception const&) {
            // The other rules still apply.
        }
    }
    return rules;
}

std::vector<RedactionRule> const& redactionRules()
{
    static std::vector<RedactionRule> const rules = buildRules();
    return rules;
}

// "scheme://user:password@host": whatever stands before the "@" of an authority.
RegularExpression const& userInformation()
{
    static RegularExpression const expression = RegularExpression::create(R"((://)[^\s/?#@]+@)");
    return expression;
}

bool isASCIISpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isLinkSchemeCharacter(char c)
{
    return isASCIILetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}
bool endsLinkPath(char c)
{
    return isASCIISpace(c) || std::string_view("?#\"'<>)]}").find(c) != std::string_view::npos;
}
bool isWebLinkScheme(std::string_view scheme)
{
    for (std::string_view web : { "http", "https", "ws", "wss" }) {
        if (std::equal(scheme.begin(), scheme.end(), web.begin(), web.end(),
                [](char a, char b) { return (isASCIILetter(a) ? char(a | 0x20) : a) == b; })) {
            return true;
        }
    }
    return false;
}

// Links of any scheme lose their query and fragment, which carry their secrets; the application's own links
// ("lumora://invite/<token>") also lose their path, while web addresses keep theirs, which name a page. One pass over
// the line: a link's query is looked for only up to the next "://", where the next link starts, so that no
// character is read again for each link around it.
std::string redactLinks(std::string_view line)
{
    std::string result;
    std::size_t copied = 0; // line[0, copied) is in the result
    std::size_t at = 0;
    while ((at = line.find("://", at)) != std::string_view::npos) {
        auto const afterSlashes = at + 3;
        auto start = at;
        while (start > copied && isLinkSchemeCharacter(line[start - 1])) {
            --start;
        }
        if (start == at || !isASCIILetter(line[start]) || (start > 0 && isLinkSchemeCharacter(line[start - 1]))) {
            at = afterSlashes;
            continue;
        }
        auto cursor = afterSlashes;
        while (cursor < line.size() && !isASCIISpace(line[cursor])
            && std::string_view("/?#").find(line[cursor]) == std::string_view::npos) {
            ++cursor;
        }
        if (cursor < line.size() && line[cursor] == '/' && !isWebLinkScheme(line.substr(start, at - start))) {
            auto pathEnd = cursor + 1;
            while (pathEnd < line.size() && !endsLinkPath(line[pathEnd])) {
                ++pathEnd;
            }
            if (pathEnd > cursor + 1) {
                result.append(line.substr(copied, cursor - copied)).append("/").append(maskedToken);
                copied = cursor = pathEnd;
            }
        }
        while (cursor < line.size() && !isASCIISpace(line[cursor]) && line[cursor] != '?' && line[cursor] != '#'
            && line.compare(cursor, 3, "://") != 0) {
            ++cursor;
        }
        if (cursor < line.size() && (line[cursor] == '?' || line[cursor] == '#')) {
            result.append(line.substr(copied, cursor - copied));
            while (cursor < line.size() && !isASCIISpace(line[cursor])) {
                ++cursor;
            }
            copied = cursor;
        }
        at = std::max(cursor, afterSlashes);
    }
    if (copied == 0) {
        return std::string(line);
    }
    return result.append(line.substr(copied));
}

void replaceAll(std::string& line, std::string_view secret)
{
    std::string result;
    std::size_t from = 0;
    for (auto found = line.find(secret); found != std::string::npos; found = line.find(secret, from)) {
        result.append(line, from, found - from);
        result += maskedToken;
        from = found + secret.size();
    }
    if (from == 0) {
        return;
    }
    result.append(line, from);
    line = std::move(result);
}

} // namespace

std::string DiagnosticReport::redact(std::string_view line, std::vector<std::string> const& secrets)
{
    try {
        auto redacted = userInformation().replacingMatches(line, std::string("$1") + std::string(maskedToken) + "@");
        // Longest first, so that a secret holding another is masked whole.
        std::vector<std::string_view> ordered(secrets.begin(), secrets.end());
        std::sort(ordered.begin(), ordered.end(), [](auto a, auto b) { return a.size() > b.size(); });
        for (auto const secret : ordered) {
            if (secret.size() >= shortestSecret) {
                replaceAll(redacted, secret);
            }
        }
        redacted = redactLinks(redacted);
        for (auto const& rule : redactionRules()) {
            redacted = rule.expression.replacingMatches(redacted, rule.replacementTemplate);
        }
        return redacted;
    } catch (std::exception const&) {
        // What a rule could not read may hold anything.
        return std::string(maskedToken);
    }
}

std::size_t DiagnosticReport::activeRuleCount() { return redactionRules().size(); }

std::string DiagnosticReport::timestamp() const { return text::formatISO8601(generatedAt); }

std::string DiagnosticReport::text() const
{
    std::vector<std::string> lines {
        "Orvalin — diagnostic macOS",
        "Date : " + timestamp(),
        "Version de l’application : " + appVersion,
        "macOS : " + systemVersion,
        "Moteur de transcription actif : " + activeEngine,
        "Périphérique audio : " + audioDevice.value_or("inconnu"),
        "",
        "== Autorisations ==",
    };
    for (auto const& permission : permissions) {
        lines.push_back(permission.name + " : " + (permission.granted ? "accordée" : "refusée"));
    }
    if (permissions.empty()) {
        lines.emplace_back("Aucune autorisation rapportée.");
    }
    lines.emplace_back("");
    lines.emplace_back("== Dernières erreurs ==");
    lines.insert(lines.end(), recentErrors.begin(), recentErrors.end());
    if (recentErrors.empty()) {
        lines.emplace_back("Aucune erreur enregistrée.");
    }
    lines.emplace_back("");
    lines.emplace_back(
        "Ce rapport ne contient ni audio, ni transcription, ni identifiant : jetons et adresses sont caviardés.");

    std::string joined;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) {
            joined += '\n';
        }
        joined += redact(lines[index], secrets);
    }
    return joined;
}

} // namespace lumora
