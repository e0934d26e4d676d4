#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// Joins the text so far and the next piece, both trimmed: one space between them, none before , . … ) ] } and none
// after ' ’ ( [ {; an empty side yields the other.
std::string joinTranscriptText(std::string_view textSoFar, std::string_view piece);

// The cumulative text of one session built from volatile and final transcriber results.
struct ModernTranscriptProgress {
    std::vector<std::string> finalSegments; // trimmed, in order
    std::string volatileText; // trimmed; the latest volatile result since the last final one

    // Takes one result and returns the whole text so far. A volatile result replaces the previous volatile text; a
    // final one fixes its segment (none when blank) and clears the volatile text.
    std::string add(std::string_view text, bool isFinal);
};

} // namespace lumora
