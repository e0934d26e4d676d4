/*
 * Reads the phoneme vocabulary from a JSON file and turns phoneme text into the id sequence for
 * the model. Loading collects the usable members into a map and hands it over whole; encoding only
 * reads that map. Both cut text with the same character view, so a key and the phoneme it has to
 * match are split by one rule.
 */
#include "engine/tts/kokoro/VovoziVerVocab.hpp"

#include "engine/tts/kokoro/VovoziVerConstants.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "platform/files/Files.hpp"
#include "platform/text/Characters.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

namespace velquor {

namespace {

// The value as an id when it is an integral number; a number outside the id range fails the whole file.
std::optional<std::int32_t> vocabId(
    nlohmann::json const& value, std::string const& name, std::filesystem::path const& url)
{
    using Limits = std::numeric_limits<std::int32_t>;
    auto const outside
        = [&] { return VovoziVerError::vocabParseFailed(url, "id of '" + name + "' is outside the 32-bit range"); };
    // Unsigned comes first because the JSON library also reports unsigned numbers as integers.
    // Read as signed, 18446744073709551615 would turn into -1 and pass the range check below.
    if (value.is_number_unsigned()) {
        auto const whole = value.get<std::uint64_t>();
        if (whole > static_cast<std::uint64_t>(Limits::max()))
            throw outside();
        return static_cast<std::int32_t>(whole);
    }
    if (value.is_number_integer()) {
        auto const whole = value.get<std::int64_t>();
        if (whole < Limits::min() || whole > Limits::max())
            throw outside();
        return static_cast<std::int32_t>(whole);
    }
    if (!value.is_number_float())
        return std::nullopt;
    auto const number = value.get<double>();
    // A float without a fraction still counts as an id: 16.0 gives 16, while 16.5 is skipped.
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    // Must come before the cast, since converting a double that does not fit the target integer is
    // undefined.
    if (number < Limits::min() || number > Limits::max())
        throw outside();
    return static_cast<std::int32_t>(number);
}

} // namespace

VovoziVerVocab VovoziVerVocab::load(std::filesystem::path const& url)
{
    if (!lumora::files::fileExists(url))
        throw VovoziVerError::vocabMissing(url);
    auto const bytes = lumora::files::readFile(url);
    auto const document = nlohmann::json::parse(bytes.begin(), bytes.end());
    if (!document.is_object())
        throw VovoziVerError::vocabParseFailed(url, "expected top-level JSON object");
    Map map;
    for (auto const& [name, value] : document.items()) {
        // The name is tested before the value, so an id out of range under a longer name is
        // skipped and does not fail the load.
        if (lumora::text::CharacterView(name).count() != 1)
            continue;
        if (auto const id = vocabId(value, name, url))
            map[name] = *id;
    }
    return VovoziVerVocab(std::move(map));
}

std::vector<std::int32_t> VovoziVerVocab::encode(std::string_view phonemes) const
{
    lumora::text::CharacterView const characters(phonemes);
    auto const count = characters.count();
    // The limit applies to the characters passed in, before the lookup, so those dropped later
    // count towards it.
    if (count > static_cast<std::size_t>(VovoziVerConstants::maxPhonemeLength))
        throw VovoziVerError::phonemeSequenceTooLong(static_cast<long long>(count));
    std::vector<std::int32_t> ids;
    ids.reserve(count + 2);
    ids.push_back(VovoziVerConstants::bosTokenId);
    for (std::size_t index = 0; index < count; ++index) {
        // A dropped character leaves no gap: three characters with one unknown give four ids,
        // markers included.
        auto const found = map_.find(std::string(characters[index]));
        if (found != map_.end())
            ids.push_back(found->second);
    }
    ids.push_back(VovoziVerConstants::eosTokenId);
    return ids;
}

} // namespace velquor
