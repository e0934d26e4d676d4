#include "engine/asr/WordTiming.hpp"

#include "engine/foundation/ASRConstants.hpp"

#include <nlohmann/json.hpp>

namespace velquor {
namespace {

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte, so malformed text still moves on).
std::size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead < 0xF0 ? 3 : 1;
    }
    return lead >= 0xC0 ? 2 : 1;
}

// Space separators (Unicode Zs) and the tab; line breaks are kept.
bool isSpaceOrTab(std::string_view scalar)
{
    static constexpr std::string_view spaces[] { " ", "\t", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80" };
    for (auto const space : spaces) {
        if (scalar == space) {
            return true;
        }
    }
    // U+2000 to U+200A
    return scalar.size() == 3 && scalar[0] == '\xE2' && scalar[1] == '\x80'
        && static_cast<unsigned char>(scalar[2]) >= 0x80 && static_cast<unsigned char>(scalar[2]) <= 0x8A;
}

std::string_view trimmedOfSpaces(std::string_view text)
{
    while (!text.empty()) {
        auto const length = std::min(sequenceLength(static_cast<unsigned char>(text.front())), text.size());
        if (!isSpaceOrTab(text.substr(0, length))) {
            break;
        }
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        auto start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) {
            --start;
        }
        if (!isSpaceOrTab(text.substr(start))) {
            break;
        }
        text.remove_suffix(text.size() - start);
    }
    return text;
}

struct OpenWord {
    std::string text;
    double startTime = 0;
    double endTime = 0;

    void closeInto(std::vector<WordTiming>& words) const
    {
        auto const trimmed = trimmedOfSpaces(text);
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
            auto const first = sequenceLength(static_cast<unsigned char>(token.front()));
            word = { std::string(token.substr(std::min(first, token.size()))), timing.startTime, timing.endTime };
        } else if (!word.text.empty()) {
            word.text += token;
            word.endTime = timing.endTime;
        } else {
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
    WordTiming read;
    read.word = json.at("word").get<std::string>();
    read.startTime = json.at("startTime").get<double>();
    read.endTime = json.at("endTime").get<double>();
    timing = std::move(read);
}

} // namespace velquor
