/*
 * Copies a developer-context snapshot into the smaller form sent to the backend, and writes that
 * form as JSON. The constructor does all the trimming: it keeps the first items of each list and
 * cuts each text it takes over, so the JSON step copies the fields without checking sizes again.
 * Absent optional values stay absent through both steps, while the lists are written even when
 * empty.
 */
#include "text/DeveloperCloudContext.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/text/Characters.hpp"

namespace lumora {

namespace {

constexpr std::size_t pathLimit = 240;
constexpr std::size_t languageLimit = 80;
constexpr std::size_t symbolNameLimit = 160;
constexpr std::size_t symbolKindLimit = 40;
constexpr std::size_t diagnosticLimit = 300;
constexpr std::size_t branchLimit = 160;
constexpr std::size_t terminalNameLimit = 80;
constexpr std::size_t maximumOpenFiles = 20;
constexpr std::size_t maximumSymbols = 50;
constexpr std::size_t maximumDiagnostics = 10;

// The first `limit` user-perceived characters; a cut never splits an accented letter or an emoji.
std::string cut(std::string const& text, std::size_t limit)
{
    if (text.size() <= limit) {
        return text; // never more characters than bytes
    }
    // Bytes are compared first because splitting into characters costs more. 200 two-byte letters
    // take 400 bytes, so they get this far under a limit of 240, yet come back whole.
    text::CharacterView const characters(text);
    return characters.count() <= limit ? text : std::string(characters.slice(0, limit));
}

std::optional<std::string> cut(std::optional<std::string> const& text, std::size_t limit)
{
    // An absent text stays absent and does not become an empty one, so to_json can leave its key
    // out.
    return text ? std::optional(cut(*text, limit)) : std::nullopt;
}

template <class T, class Map>
auto firstOf(std::vector<T> const& list, std::size_t count, Map map)
{
    // The call inside decltype names the element type and is not run, so an empty list is no
    // problem here.
    std::vector<decltype(map(list.front()))> result;
    for (std::size_t index = 0; index < std::min(count, list.size()); ++index) {
        result.push_back(map(list[index]));
    }
    return result;
}

} // namespace

DeveloperCloudContext::DeveloperCloudContext(DeveloperContextSnapshot const& snapshot)
    : activeFile(cut(snapshot.activeFile, pathLimit))
    , openFiles(firstOf(snapshot.openFiles, maximumOpenFiles, [](auto const& path) { return cut(path, pathLimit); }))
    , language(cut(snapshot.language, languageLimit))
    , symbols(firstOf(snapshot.symbols, maximumSymbols,
          [](auto const& symbol) {
              return Symbol { cut(symbol.name, symbolNameLimit), cut(symbol.kind, symbolKindLimit),
                  cut(symbol.file, pathLimit) };
          }))
    , diagnostics(firstOf(
          snapshot.diagnostics, maximumDiagnostics, [](auto const& text) { return cut(text, diagnosticLimit); }))
    , gitBranch(cut(snapshot.gitBranch, branchLimit))
{
    if (snapshot.terminal) {
        terminal = Terminal { cut(snapshot.terminal->name, terminalNameLimit), cut(snapshot.terminal->cwd, pathLimit) };
    }
}

void to_json(nlohmann::json& json, DeveloperCloudContext const& context)
{
    // Replaces whatever the value held before, and makes it an object before the first key is set.
    json = nlohmann::json::object();
    if (context.activeFile) {
        json["activeFile"] = *context.activeFile;
    }
    json["openFiles"] = context.openFiles;
    if (context.language) {
        json["language"] = *context.language;
    }
    auto symbols = nlohmann::json::array();
    for (auto const& symbol : context.symbols) {
        // Three pairs that each begin with a string are taken by the JSON library as one object
        // with three keys, not as an array of arrays.
        symbols.push_back({ { "name", symbol.name }, { "kind", symbol.kind }, { "file", symbol.file } });
    }
    json["symbols"] = std::move(symbols);
    json["diagnostics"] = context.diagnostics;
    if (context.gitBranch) {
        json["gitBranch"] = *context.gitBranch;
    }
    if (context.terminal) {
        nlohmann::json terminal { { "name", context.terminal->name } };
        if (context.terminal->cwd) {
            terminal["cwd"] = *context.terminal->cwd;
        }
        json["terminal"] = std::move(terminal);
    }
}

} // namespace lumora
