/*
 * Reads the snapshot file that an editor extension writes, judges its age, and uses its names in
 * two ways: as hints for speech recognition and to turn spoken file and symbol references into
 * "@path" forms. Reading goes from a size-limited file read through strict JSON decoding to an
 * outcome that is fresh, stale or unavailable. Resolving rewrites one working text in place, files
 * first and then symbols, and gathers the references that fit several targets. Names go into
 * patterns escaped, and a cheap search of the folded text avoids compiling patterns for names that
 * were not spoken.
 */
#include "text/DeveloperContextSnapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>

#include "platform/files/ApplicationSupport.hpp"
#include "platform/json/JsonDates.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/text/FoldedText.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextError.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

namespace {

using json::Json;
using text::RegularExpression;

DeveloperContextSnapshot::Symbol decodeSymbol(Json const& value)
{
    // All three keys must be present; a symbol without a declaring file has an empty "file", which
    // resolveSymbols replaces with the active file.
    return { json::requiredField<std::string>(value, "name"), json::requiredField<std::string>(value, "kind"),
        json::requiredField<std::string>(value, "file") };
}

DeveloperContextSnapshot::Terminal decodeTerminal(Json const& value)
{
    return { json::requiredField<std::string>(value, "name"), json::optionalField<std::string>(value, "cwd") };
}

template <class T, class Decode>
std::vector<T> requiredList(Json const& object, std::string_view key, Decode decode)
{
    return json::detail::atKey(key, [&] {
        auto const& list = json::requiredField<Json>(object, key);
        // A value of another type is refused here, not read as an empty list.
        if (!list.is_array()) {
            throw json::JsonDecodeError::typeMismatch("array", list);
        }
        std::vector<T> values;
        for (std::size_t index = 0; index < list.size(); ++index) {
            values.push_back(json::detail::atIndex(index, [&] { return decode(list[index]); }));
        }
        return values;
    });
}

std::string_view lastPathComponent(std::string_view path)
{
    // "src/app.ts" gives "app.ts", a path without a slash is returned whole, and "src/" gives an
    // empty name. The result points into the argument, which must outlive it.
    auto const slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<RegularExpression> compiledSnapshotPattern(std::string const& pattern)
{
    // A name whose pattern does not compile yields none, and the callers then skip that name
    // instead of failing the whole text.
    try {
        return RegularExpression::create(pattern);
    } catch (text::TextError const&) {
        return std::nullopt;
    }
}

std::string joined(std::vector<std::string> const& parts, std::string_view separator)
{
    std::string result;
    for (auto const& part : parts) {
        if (!result.empty()) {
            result += separator;
        }
        result += part;
    }
    return result;
}

// Groups in first-seen order, then the longest keys first.
template <class T>
std::vector<std::pair<std::string, std::vector<T>>> groupedLongestFirst(std::vector<T> const& items, auto keyOf)
{
    std::vector<std::pair<std::string, std::vector<T>>> groups;
    std::map<std::string, std::size_t> indexOf;
    for (auto const& item : items) {
        auto key = keyOf(item);
        // A new key gets the index its group is about to have; a known key gives back the index of
        // its group. The map holds its own copy of the key, so the original can be moved into the
        // group below.
        auto [found, inserted] = indexOf.try_emplace(key, groups.size());
        if (inserted) {
            groups.push_back({ std::move(key), {} });
        }
        groups[found->second].second.push_back(item);
    }
    // A short name can be the start of a longer one. With symbols "foo" and "foo.bar", taking
    // "foo" first would turn "symbol foo.bar" into a reference to "foo" followed by ".bar". The
    // stable sort keeps first-seen order between keys of equal length.
    std::stable_sort(groups.begin(), groups.end(),
        [](auto const& a, auto const& b) { return text::graphemeCount(a.first) > text::graphemeCount(b.first); });
    return groups;
}

// The words of a file name as spoken: "app.config.ts" is app point config point ts, ".env" is point env.
std::vector<std::string> spokenFileNameWords(std::string_view name)
{
    std::vector<std::string> words;
    std::string word;
    auto endWord = [&] {
        // Separators in a row or at either end give no empty words, so "my--file" is my file. A
        // name made of dashes alone gives no words at all.
        if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    };
    for (char const c : name) {
        if (c == '.') {
            endWord();
            words.emplace_back("point");
        } else if (c == '_' || c == '-' || c == ' ') {
            endWord();
        } else {
            word += c;
        }
    }
    endWord();
    return words;
}

// The spoken words with any white space between them, so that a leading dot's " point " needs no double space.
std::string spokenFileNamePattern(std::vector<std::string> const& words)
{
    std::string pattern;
    for (auto const& word : words) {
        pattern += (pattern.empty() ? "" : "\\s+") + RegularExpression::escapedPattern(word);
    }
    return pattern;
}

// A quick filter before a pattern is compiled: a hit does not prove a spoken reference, which the
// pattern still has to confirm.
bool mentions(text::FoldedText const& folded, std::string_view word) { return folded.find(word).has_value(); }

void resolveFiles(DeveloperContextSnapshot const& snapshot, std::string& text, std::vector<std::string>& ambiguities)
{
    if (!mentions(text::FoldedText(text, text::Folding::caseOnly), "at")
        && !mentions(text::FoldedText(text, text::Folding::caseOnly), "arobase")) {
        return;
    }
    std::vector<std::string> paths;
    std::set<std::string, std::less<>> seen;
    auto add = [&](std::string const& path) {
        // A file that is both active and open must count once, or it would form a group of two and
        // be reported as ambiguous with itself.
        if (!path.empty() && seen.insert(path).second) {
            paths.push_back(path);
        }
    };
    if (snapshot.activeFile) {
        add(*snapshot.activeFile);
    }
    std::for_each(snapshot.openFiles.begin(), snapshot.openFiles.end(), add);
    // The key is the lowercased file name, so "src/App.ts" and "lib/app.ts" share a group and
    // compete for the same spoken name.
    auto const groups
        = groupedLongestFirst(paths, [](std::string const& path) { return text::lowercased(lastPathComponent(path)); });
    for (auto const& [key, members] : groups) {
        auto const name = std::string(lastPathComponent(members.front()));
        auto const spoken = spokenFileNameWords(name);
        // Folded anew for each group, because an earlier group may have rewritten the text.
        text::FoldedText const folded(text, text::Folding::caseOnly);
        // The name can appear as written ("app.ts") or as spoken ("app point ts"), so either the
        // full name or its last spoken word lets the group through. A name without words is
        // dropped, as it would put an empty alternative in the pattern.
        if (spoken.empty() || (!mentions(folded, name) && !mentions(folded, spoken.back()))) {
            continue;
        }
        // Both forms are accepted after the lead word: "at app.ts" and "arobase app point ts"
        // match the same file. Any white space may stand between the parts, and the case is
        // ignored.
        auto const pattern = compiledSnapshotPattern("(?i)\\b(?:arobase|at)\\s+(?:"
            + RegularExpression::escapedPattern(name) + "|" + spokenFileNamePattern(spoken) + ")\\b");
        if (!pattern || !pattern->firstMatch(text)) {
            continue;
        }
        if (members.size() == 1) {
            // The path is escaped as a template so that its characters are inserted literally and
            // not read as group references.
            text = pattern->replacingMatches(text, RegularExpression::escapedTemplate("@" + members.front()));
        } else {
            // With several candidates the text stays as spoken. The sorted copy makes the entry
            // independent of the order of the open files: "@app.ts: lib/app.ts, src/App.ts".
            auto sorted = members;
            std::sort(sorted.begin(), sorted.end());
            ambiguities.push_back("@" + key + ": " + joined(sorted, ", "));
        }
    }
}

void resolveSymbols(DeveloperContextSnapshot const& snapshot, std::string& text, std::vector<std::string>& ambiguities)
{
    // This search also covers the French "symbole", which contains the same letters.
    if (!mentions(text::FoldedText(text, text::Folding::caseOnly), "symbol")) {
        return;
    }
    std::vector<DeveloperContextSnapshot::Symbol> named;
    // An empty name would leave a pattern with nothing after the word "symbol", so unnamed symbols
    // are left out.
    std::copy_if(snapshot.symbols.begin(), snapshot.symbols.end(), std::back_inserter(named),
        [](auto const& symbol) { return !symbol.name.empty(); });
    auto const groups = groupedLongestFirst(named, [](auto const& symbol) { return text::lowercased(symbol.name); });
    for (auto const& [key, members] : groups) {
        auto const& name = members.front().name;
        if (!mentions(text::FoldedText(text, text::Folding::caseOnly), name)) {
            continue;
        }
        auto const pattern = compiledSnapshotPattern(
            "(?i)\\b(?:symbole|symbol)\\s+" + RegularExpression::escapedPattern(name) + "\\b");
        if (!pattern || !pattern->firstMatch(text)) {
            continue;
        }
        // The set merges equal references: two symbols "run" in one file both give "@src/a.ts#run"
        // and remain unambiguous. "Run" and "run" share a group but keep their own spelling here,
        // so together they count as two.
        std::set<std::string> candidates;
        for (auto const& symbol : members) {
            // A symbol without a file is looked for in the active file. If there is none either,
            // it adds no candidate, and a group without candidates changes neither the text nor
            // the list. The reference is bound to a temporary copy, which it keeps alive for this
            // pass of the loop.
            auto const& file = !symbol.file.empty() ? symbol.file : snapshot.activeFile.value_or("");
            if (!file.empty()) {
                candidates.insert("@" + file + "#" + symbol.name);
            }
        }
        if (candidates.size() == 1) {
            text = pattern->replacingMatches(text, RegularExpression::escapedTemplate(*candidates.begin()));
        } else if (candidates.size() > 1) {
            ambiguities.push_back(
                "symbol " + name + ": " + joined(std::vector<std::string>(candidates.begin(), candidates.end()), ", "));
        }
    }
}

} // namespace

std::filesystem::path DeveloperContextSnapshot::currentFile(files::ApplicationSupport const& support)
{
    return support.applicationFolder() / "DeveloperContext" / "current.json";
}

DeveloperContextSnapshot DeveloperContextSnapshot::decode(std::string_view bytes)
{
    // With exceptions switched off, malformed input comes back as a discarded value, so bad syntax
    // and a top level that is no object end in the same decode error.
    auto const document = Json::parse(bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        throw json::JsonDecodeError::dataCorrupted("not a JSON object");
    }
    DeveloperContextSnapshot snapshot;
    snapshot.activeFile = json::optionalField<std::string>(document, "activeFile");
    // The three lists and the creation date must be present, even if a list is empty; the other
    // fields may be missing.
    snapshot.openFiles = json::requiredField<std::vector<std::string>>(document, "openFiles");
    snapshot.language = json::optionalField<std::string>(document, "language");
    snapshot.selection = json::optionalField<std::string>(document, "selection");
    snapshot.symbols = requiredList<Symbol>(document, "symbols", decodeSymbol);
    snapshot.diagnostics = json::requiredField<std::vector<std::string>>(document, "diagnostics");
    snapshot.workspaceRoot = json::optionalField<std::string>(document, "workspaceRoot");
    snapshot.gitRoot = json::optionalField<std::string>(document, "gitRoot");
    snapshot.gitBranch = json::optionalField<std::string>(document, "gitBranch");
    // A missing or null terminal leaves the field unset, but one that is present must carry a
    // name.
    if (auto const* terminal = json::detail::findField(document, "terminal"); terminal && !terminal->is_null()) {
        snapshot.terminal = json::detail::atKey("terminal", [&] { return decodeTerminal(*terminal); });
    }
    snapshot.createdAt = json::requiredDate(document, "createdAt", json::DateEncoding::iso8601);
    return snapshot;
}

namespace {

// The whole of a regular file of at most `maximumFileBytes`; none for anything else. Opened without waiting, so that
// a FIFO in its place is refused instead of blocking, and never read past the limit, however much it grows.
std::optional<std::string> readBridgeFile(std::filesystem::path const& path)
{
    // The descriptor is not passed on to programs started by exec, and a terminal device opened by
    // this path does not become the controlling terminal.
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    // Closes the descriptor on each of the returns below and also when appending throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat info { };
    // The check is made on the open descriptor, not on the path, so it concerns the file that is
    // then read even if another one takes over the path meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)
        || static_cast<std::uintmax_t>(info.st_size) > DeveloperContextSnapshot::maximumFileBytes) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        auto const count = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal before any data arrived is simply tried again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
        // The size found earlier may be outdated by now. Testing after each chunk means at most
        // one buffer beyond the limit is held before the file is refused; a file of exactly the
        // limit passes.
        if (bytes.size() > DeveloperContextSnapshot::maximumFileBytes) {
            return std::nullopt;
        }
    }
}

} // namespace

DeveloperContextReadOutcome DeveloperContextSnapshot::readCurrent(std::filesystem::path const& file, Date now)
{
    using Kind = DeveloperContextReadOutcome::Kind;
    DeveloperContextSnapshot snapshot;
    // Covers both reading and decoding, so a file that is half written or has a wrong type in it
    // ends as unavailable and does not throw to the caller.
    try {
        auto const bytes = readBridgeFile(file);
        if (!bytes) {
            return { Kind::unavailable, std::nullopt };
        }
        snapshot = decode(*bytes);
    } catch (std::exception const&) {
        return { Kind::unavailable, std::nullopt };
    }
    auto const age = std::chrono::duration<double>(now - snapshot.createdAt).count();
    // An age of 300 seconds is still fresh and 300.5 is stale. A creation date in the future gives
    // a negative age and counts as stale too. Stale outcomes still carry the snapshot, so callers
    // have to look at the kind or use fresh().
    return { age < 0 || age > freshnessSeconds ? Kind::stale : Kind::fresh, std::move(snapshot) };
}

std::vector<std::string> DeveloperContextSnapshot::speechHints() const
{
    // A set orders by bytes, which for UTF-8 is code-point order.
    std::set<std::string> hints;
    auto add = [&](std::string_view path) {
        // Symbol names pass through here as well, so one with a slash keeps just the part after
        // the last slash. Empty names, such as the file of a symbol without one, are skipped.
        if (auto const name = lastPathComponent(path); !name.empty()) {
            hints.emplace(name);
        }
    };
    if (activeFile) {
        add(*activeFile);
    }
    std::for_each(openFiles.begin(), openFiles.end(), add);
    for (auto const& symbol : symbols) {
        add(symbol.name);
        add(symbol.file);
    }
    std::vector<std::string> result(hints.begin(), hints.end());
    // The cut comes after sorting, so the hints kept are the first in code-point order, and the
    // active file has no priority.
    if (result.size() > maximumSpeechHints) {
        result.resize(maximumSpeechHints);
    }
    return result;
}

DeveloperContextSnapshot::ResolvedReferences DeveloperContextSnapshot::resolveSpokenReferences(
    std::string_view in) const
{
    ResolvedReferences result { std::string(in), {} };
    // Files go first, so the symbol pass works on a text that may already hold "@path" references.
    // Both passes append to one list, which is sorted once at the end.
    resolveFiles(*this, result.text, result.ambiguities);
    resolveSymbols(*this, result.text, result.ambiguities);
    std::sort(result.ambiguities.begin(), result.ambiguities.end());
    return result;
}

} // namespace lumora
