/*
 * Splits text into words by giving each character one of four states, its place within a word, and
 * cutting after the states that close one. The probabilities come from three little-endian binary
 * tables, which are size-checked, widened to doubles and handed to the list constructor, where the
 * emission keys are normalised. Decoding keeps the best score per state and position, then walks
 * back from the last character to recover the path. The tables can also be written out again in
 * the same binary layout.
 */
#include "engine/tts/mandarin/MandarinJiebaHmm.hpp"

#include "engine/tts/text/detail/TextScalars.hpp"
#include "platform/files/Files.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace velquor {

namespace {

constexpr std::size_t stateCount = 4;
// One emission record is a 4-byte scalar followed by four 4-byte floats: 4 + 4 * 4 = 20.
constexpr std::size_t recordSize = 20;

// Takes the lowest byte first whatever the host's byte order: bytes 01 02 00 00 give 0x0201, or
// 513. The caller must ensure that at + 4 lies within the data.
std::uint32_t readU32(std::string_view data, std::size_t at)
{
    std::uint32_t value = 0;
    // Without the unsigned char step, a byte of 0x80 or more could be sign-extended and set all
    // the higher bits.
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
    return value;
}

double readF32(std::string_view data, std::size_t at) { return std::bit_cast<float>(readU32(data, at)); }

void writeU32(std::string& out, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Narrowing may round a double given to the list constructor. A finite value that came through
// readF32 returns to its original four bytes, since widening it was exact.
void writeF32(std::string& out, double value)
{
    writeU32(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}

// Lowercase and unpadded, built from the lowest nibble up by inserting at the front: 0xD800 gives
// "d800". The do loop runs once even for 0, which gives "0".
std::string hex(std::uint32_t value)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return out;
}

std::size_t index(JiebaHmmState state) { return static_cast<std::size_t>(state); }

} // namespace

std::optional<JiebaHmmState> JiebaHmmStates::fromRawValue(std::int64_t rawValue)
{
    // The range is tested before the cast because the enum is one byte wide: 256 would otherwise
    // wrap to 0 and pass for begin.
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<JiebaHmmState>(rawValue);
}

MandarinJiebaHmmTables::LoadError::LoadError(Kind kind, std::string name, std::string description)
    : std::runtime_error(std::move(description))
    , kind_(kind)
    , name_(std::move(name))
{
}

MandarinJiebaHmmTables::LoadError MandarinJiebaHmmTables::LoadError::truncated(std::string name)
{
    // The description must be built before the return statement moves the name away.
    auto description = "Jieba HMM table " + name + " is truncated";
    return LoadError(Kind::truncated, std::move(name), std::move(description));
}

MandarinJiebaHmmTables::LoadError MandarinJiebaHmmTables::LoadError::wrongSize(
    std::string name, std::int64_t expected, std::int64_t actual)
{
    auto description = "Jieba HMM table " + name + " has size " + std::to_string(actual) + " bytes, expected "
        + std::to_string(expected);
    // The private constructor leaves both sizes at 0, as they stay in a truncated error, so they
    // are filled in afterwards.
    LoadError error(Kind::wrongSize, std::move(name), std::move(description));
    error.expected_ = expected;
    error.actual_ = actual;
    return error;
}

MandarinJiebaHmmTables::MandarinJiebaHmmTables(
    std::vector<double> start, std::vector<std::vector<double>> trans, Emissions emit)
    : start_(std::move(start))
    , trans_(std::move(trans))
{
    // The decoder indexes these tables by state without bounds checks, so the exact sizes are
    // enforced here for each way of building the tables.
    if (start_.size() != stateCount)
        throw std::invalid_argument("Jieba HMM table start must hold 4 values");
    if (trans_.size() != stateCount
        || std::ranges::any_of(trans_, [](auto const& row) { return row.size() != stateCount; }))
        throw std::invalid_argument("Jieba HMM table trans must hold 4 rows of 4 values");
    emit_.reserve(emit.size());
    for (auto& [character, values] : emit) {
        if (values.size() != stateCount)
            throw std::invalid_argument("Jieba HMM table emit must hold 4 values for every character");
        // Keys that compose to the same NFC form share one entry, and the last one visited
        // supplies its values.
        emit_.insert_or_assign(lumora::text::nfc(character), std::move(values));
    }
}

namespace {

// Checks and decodes start, then trans, then emit, so the first bad table is the one reported. An
// empty emission table is accepted and yields no entries.
MandarinJiebaHmmTables parsed(std::string_view startData, std::string_view transData, std::string_view emitData)
{
    using LoadError = MandarinJiebaHmmTables::LoadError;
    if (startData.size() != 16)
        throw LoadError::wrongSize("start", 16, static_cast<std::int64_t>(startData.size()));
    std::vector<double> start;
    for (std::size_t i = 0; i < stateCount; ++i)
        start.push_back(readF32(startData, 4 * i));
    if (transData.size() != 64)
        throw LoadError::wrongSize("trans", 64, static_cast<std::int64_t>(transData.size()));
    std::vector<std::vector<double>> trans(stateCount);
    for (std::size_t from = 0; from < stateCount; ++from) {
        // Rows are stored one after another, 16 bytes each: from = 2, to = 3 is read at byte 16 *
        // 2 + 4 * 3 = 44.
        for (std::size_t to = 0; to < stateCount; ++to)
            trans[from].push_back(readF32(transData, 16 * from + 4 * to));
    }
    if (emitData.size() % recordSize != 0)
        throw LoadError::truncated("emit (size not a multiple of " + std::to_string(recordSize) + ")");
    MandarinJiebaHmmTables::Emissions emit;
    emit.reserve(emitData.size() / recordSize);
    for (std::size_t at = 0; at < emitData.size(); at += recordSize) {
        auto const scalar = readU32(emitData, at);
        // Surrogates and values above the last code point have no UTF-8 encoding, so they are
        // refused before the key is encoded. The error has the kind truncated, with the code point
        // in its name.
        if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
            throw LoadError::truncated("emit codepoint U+" + hex(scalar));
        std::vector<double> values;
        for (std::size_t s = 0; s < stateCount; ++s)
            values.push_back(readF32(emitData, at + 4 + 4 * s));
        // When two records carry the same scalar, the later one wins.
        emit.insert_or_assign(detail::encodedScalar(scalar), std::move(values));
    }
    return MandarinJiebaHmmTables(std::move(start), std::move(trans), std::move(emit));
}

} // namespace

MandarinJiebaHmmTables::MandarinJiebaHmmTables(
    std::string_view startData, std::string_view transData, std::string_view emitData)
    : MandarinJiebaHmmTables(parsed(startData, transData, emitData))
{
}

MandarinJiebaHmmTables MandarinJiebaHmmTables::load(std::filesystem::path const& directory)
{
    auto read = [&](char const* name) {
        auto const bytes = lumora::files::readFile(directory / name);
        return std::string(bytes.begin(), bytes.end());
    };
    // Sizes are checked only once all three files have been read, so a missing later file is
    // reported ahead of a wrong size in an earlier one.
    auto const start = read("jieba_hmm_start.bin");
    auto const trans = read("jieba_hmm_trans.bin");
    auto const emit = read("jieba_hmm_emit.bin");
    return MandarinJiebaHmmTables(start, trans, emit);
}

MandarinJiebaHmmTables::Encoded MandarinJiebaHmmTables::encoded() const
{
    Encoded out;
    for (auto const value : start_)
        writeF32(out.start, value);
    for (auto const& row : trans_) {
        for (auto const value : row)
            writeF32(out.trans, value);
    }
    // The pointers refer into emit_, which this const method does not change, so no value lists
    // are copied for the sort.
    std::vector<std::pair<std::uint32_t, std::vector<double> const*>> records;
    records.reserve(emit_.size());
    for (auto const& [character, values] : emit_)
        records.emplace_back(detail::firstScalar(character).value_or(0), &values);
    // The hash map has no defined order, so the records are sorted before writing.
    std::ranges::stable_sort(records, {}, &decltype(records)::value_type::first);
    out.emit.reserve(records.size() * recordSize);
    for (auto const& [scalar, values] : records) {
        writeU32(out.emit, scalar);
        for (auto const value : *values)
            writeF32(out.emit, value);
    }
    return out;
}

std::vector<double> const* MandarinJiebaHmmTables::emission(std::string_view character) const
{
    // Keys are NFC, so a hit needs no normalisation; only a miss may be a decomposed form.
    if (auto const found = emit_.find(std::string(character)); found != emit_.end())
        return &found->second;
    auto const composed = lumora::text::nfc(character);
    // Already in NFC, so the first lookup was conclusive and a second would repeat it.
    if (composed == character)
        return nullptr;
    auto const found = emit_.find(composed);
    return found == emit_.end() ? nullptr : &found->second;
}

std::vector<JiebaHmmState> const& MandarinJiebaHmm::previousStates(JiebaHmmState state)
{
    using enum JiebaHmmState;
    // Rows follow the raw values of the states: begin, middle, end, single. Only end or single may
    // precede begin or single, so a new word starts only after the previous one has closed. The
    // first state in a row wins a tie.
    static std::array<std::vector<JiebaHmmState>, stateCount> const table {
        std::vector { end, single },
        std::vector { middle, begin },
        std::vector { begin, middle },
        std::vector { single, end },
    };
    return table[index(state)];
}

std::vector<std::string> MandarinJiebaHmm::segment(std::string_view text) const
{
    lumora::text::CharacterView const characters(text);
    auto const n = characters.count();
    if (n == 0)
        return {};
    // A lone character is a word whatever its scores, and from here on n is at least 2.
    if (n == 1)
        return { std::string(text) };

    constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();
    // The value is finite, so a path through unknown characters still ranks above an impossible
    // one. It is also so large that ordinary log-probabilities vanish when added to it, leaving
    // ties. With ordinary start and transition values, two unknown characters score -6.28e38 for
    // both end and single, and the tie rule below joins them into one word.
    static constexpr std::array<double, stateCount> unknown { MandarinJiebaHmmTables::unknownCharLogProb,
        MandarinJiebaHmmTables::unknownCharLogProb, MandarinJiebaHmmTables::unknownCharLogProb,
        MandarinJiebaHmmTables::unknownCharLogProb };
    auto emissions = [&](std::size_t t) {
        auto const* found = tables_.emission(characters[t]);
        return found ? found->data() : unknown.data();
    };
    auto const& start = tables_.start();
    auto const& trans = tables_.trans();

    // Doubles are needed: two unknown emissions already add up to -6.28e38, beyond the range of a
    // float.
    std::vector<std::array<double, stateCount>> scores(n);
    std::vector<std::array<JiebaHmmState, stateCount>> back(n);
    auto const* first = emissions(0);
    for (auto const state : JiebaHmmStates::allCases) {
        auto const s = index(state);
        auto const opens = state == JiebaHmmState::begin || state == JiebaHmmState::single;
        // Text cannot start inside a word, so middle and end begin at minus infinity, and any path
        // through them stays there when finite values are added.
        scores[0][s] = opens ? start[s] + first[s] : minusInfinity;
        back[0][s] = state;
    }
    for (std::size_t t = 1; t < n; ++t) {
        auto const* e = emissions(t);
        for (auto const state : JiebaHmmStates::allCases) {
            auto const s = index(state);
            auto const& previous = previousStates(state);
            // Starting from an allowed state keeps the back pointer legal even when no candidate
            // scores above minus infinity. The strict comparison below lets the earlier candidate
            // keep a tie.
            auto best = previous.front();
            auto bestScore = minusInfinity;
            for (auto const p : previous) {
                auto const score = scores[t - 1][index(p)] + trans[index(p)][s] + e[s];
                if (score > bestScore) {
                    best = p;
                    bestScore = score;
                }
            }
            scores[t][s] = bestScore;
            back[t][s] = best;
        }
    }

    std::vector<JiebaHmmState> tags(n);
    auto const& last = scores[n - 1];
    // The last character has to close a word, so begin and middle are not considered, and a tie
    // goes to end.
    tags[n - 1] = last[index(JiebaHmmState::end)] >= last[index(JiebaHmmState::single)] ? JiebaHmmState::end
                                                                                        : JiebaHmmState::single;
    // Each tag selects the back pointer that gives the tag before it. The index is unsigned, so
    // the loop stops at 1 and never steps below 0.
    for (auto t = n - 1; t >= 1; --t)
        tags[t - 1] = back[t][index(tags[t])];

    std::vector<std::string> words;
    std::size_t wordStart = 0;
    for (std::size_t t = 0; t < n; ++t) {
        // Tags begin, end, single give the slices [0, 2) and [2, 3). The last tag is end or
        // single, so no characters are left over after the loop.
        if (tags[t] == JiebaHmmState::end || tags[t] == JiebaHmmState::single) {
            words.emplace_back(characters.slice(wordStart, t + 1));
            wordStart = t + 1;
        }
    }
    return words;
}

} // namespace velquor
