/*
 * Builds the running text of a dictation from a series of transcriber results. Each result is
 * trimmed and then kept either as a fixed segment or as the one volatile tail, and the whole text
 * is joined again from both stores for every result. The joining step decides at each seam whether
 * a space belongs there.
 */
#include "audio/ModernTranscriptProgress.hpp"

#include <array>
#include <span>

namespace lumora {
namespace {

// These are the ASCII white space characters only, so a no-break space counts as text.
constexpr std::string_view whiteSpace = " \t\n\r\f\v";

// The result is a view into the caller's characters and must not outlive them.
std::string_view trimmedProgress(std::string_view text)
{
    auto const first = text.find_first_not_of(whiteSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    auto const last = text.find_last_not_of(whiteSpace);
    return text.substr(first, last - first + 1);
}

bool startsWithAny(std::string_view text, std::span<std::string_view const> marks)
{
    for (auto mark : marks) {
        if (text.starts_with(mark)) {
            return true;
        }
    }
    return false;
}

bool endsWithAny(std::string_view text, std::span<std::string_view const> marks)
{
    for (auto mark : marks) {
        if (text.ends_with(mark)) {
            return true;
        }
    }
    return false;
}

// UTF-8 texts, so the ellipsis and the right single quotation mark are compared as byte sequences.
constexpr std::array<std::string_view, 6> attachedToPrevious { ",", ".", "\u2026", ")", "]", "}" };
// A left side ending in an apostrophe takes the next piece directly: "l'" and "eau" give "l'eau".
constexpr std::array<std::string_view, 5> attachedToNext { "'", "\u2019", "(", "[", "{" };

} // namespace

std::string joinTranscriptText(std::string_view textSoFar, std::string_view piece)
{
    auto const left = trimmedProgress(textSoFar);
    auto const right = trimmedProgress(piece);
    if (left.empty()) {
        return std::string(right);
    }
    if (right.empty()) {
        return std::string(left);
    }
    std::string joined(left);
    if (!startsWithAny(right, attachedToPrevious) && !endsWithAny(left, attachedToNext)) {
        joined += ' ';
    }
    joined += right;
    return joined;
}

std::string ModernTranscriptProgress::add(std::string_view text, bool isFinal)
{
    auto const piece = trimmedProgress(text);
    // The volatile text goes even when the final result is blank, so a withdrawn guess does not
    // linger in the transcript.
    if (isFinal) {
        volatileText.clear();
        if (!piece.empty()) {
            finalSegments.emplace_back(piece);
        }
    } else {
        volatileText = piece;
    }
    // With the segments "Hello" and "world" and the volatile text "again", this builds "Hello
    // world again". An empty volatile text adds nothing, not even a space.
    std::string joined;
    for (auto const& segment : finalSegments) {
        joined = joinTranscriptText(joined, segment);
    }
    return joinTranscriptText(joined, volatileText);
}

} // namespace lumora
