/*
 * Joins token pieces into timed words and converts those words to and from JSON. One open word
 * collects pieces until the next boundary closes it into the list, and a last close after the loop
 * saves the final word.
 */
#include "engine/asr/WordTiming.hpp"

#include "engine/asr/detail/SpaceTrim.hpp"
#include "engine/asr/detail/Utf8.hpp"
#include "engine/foundation/ASRConstants.hpp"

#include <nlohmann/json.hpp>

namespace velquor {
namespace {

struct OpenWord {
    std::string text;
    double startTime = 0;
    double endTime = 0;

    // Leaves the open word as it is; the caller replaces it or stops.
    void closeInto(std::vector<WordTiming>& words) const
    {
        auto const trimmed = detail::trimmedOfSpacesAndTabs(text);
        if (!trimmed.empty()) {
            words.push_back({ std::string(trimmed), startTime, endTime });
        }
    }
};

} // namespace

std::vector<WordTiming> buildWordTimings(std::span<TokenTiming const> tokenTimings)
{
    std::vector<WordTiming> words;
    OpenWord word;
    for (auto const& timing : tokenTimings) {
        std::string_view const token = timing.token;
        if (token.empty() || token == "<blank>" || token == "<pad>") {
            continue;
        }
        bool const startsWord = token.starts_with(ASRConstants::sentencePieceWordBoundary) || token.front() == ' ';
        if (startsWord) {
            word.closeInto(words);
            // The leading character may take several bytes, so its whole UTF-8 length is cut,
            // limited to the piece's size.
            auto const first = detail::utf8SequenceLength(static_cast<unsigned char>(token.front()));
            word = { std::string(token.substr(std::min(first, token.size()))), timing.startTime, timing.endTime };
        } else if (!word.text.empty()) {
            word.text += token;
            word.endTime = timing.endTime;
        } else {
            // Reached by a first piece without a boundary, or after a lone boundary mark; in that
            // case the word starts at this piece's time, not the mark's.
            word = { std::string(token), timing.startTime, timing.endTime };
        }
    }
    word.closeInto(words);
    return words;
}

void to_json(nlohmann::json& json, WordTiming const& timing)
{
    json = nlohmann::json { { "word", timing.word }, { "startTime", timing.startTime }, { "endTime", timing.endTime } };
}

void from_json(nlohmann::json const& json, WordTiming& timing)
{
    // Filled separately so that a missing key or wrong type throws before `timing` is changed.
    WordTiming read;
    read.word = json.at("word").get<std::string>();
    read.startTime = json.at("startTime").get<double>();
    read.endTime = json.at("endTime").get<double>();
    timing = std::move(read);
}

} // namespace velquor
