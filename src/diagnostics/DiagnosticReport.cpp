#include "diagnostics/DiagnosticReport.hpp"

#include <algorithm>
#include <exception>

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
// are those of "[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}", found in linear time instead of rescanning the run
// from each of its characters.
constexpr char const* emailPattern
    = R"((?:(?<![A-Za-z0-9._%+\-])|\G)[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2}[A-Za-z]*)";

// "x{n}x*" stands for "x{n,}": the matcher repeats a plain "x*" without keeping a backtracking entry per character,
// so a run of a megabyte stays within its stack.
std::vector<RedactionRule> buildRules()
{
    std::pair<char const*, char const*> const sources[] {
        { R"((https?://[^\s?#]*)[?#]\S*)", "$1" },
        { emailPattern, "[e-mail]" },
        { R"((?i)\bbearer\s+[A-Za-z0-9._~+/=\-]+)", "Bearer [jeton]" },
        // Secret, publishable and restricted keys of key services.
        { R"(\b(?:sk|pk|rk)-[A-Za-z0-9_\-]{3}[A-Za-z0-9_\-]*)", "[jeton]" },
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
