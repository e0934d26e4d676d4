#pragma once

#include "engine/CtcTestBundle.hpp"
#include "engine/HubFixture.hpp"
#include "engine/vocabulary/CtcModels.hpp"
#include "engine/vocabulary/CustomVocabularyContext.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velquor::test {

// Writes `folder`/"vocab.json": the designed CTC pieces at their ids, every other id up to `count` - 1 a placeholder.
// The designed file itself names only the pieces the tones spell, and the blank: a count the spotter cannot use.
inline void writeDenseCtcVocabulary(std::filesystem::path const& folder, std::int64_t count = CtcTestBundle::blankId)
{
    auto const designed = CtcModels::loadVocabulary(CtcTestBundle::shared().folder());
    nlohmann::json pieces = nlohmann::json::object();
    for (std::int64_t id = 0; id < count; ++id) {
        auto const found = designed.find(id);
        pieces[std::to_string(id)] = found != designed.end() ? found->second : "<unused" + std::to_string(id) + ">";
    }
    writeFile(folder / "vocab.json", pieces.dump());
}

// The designed CTC bundle as a model folder a caller would hold: the default mel model and encoder, the tokenizer,
// and a vocabulary of exactly the ids below the blank.
inline void writeBoostingCtcFolder(std::filesystem::path const& folder, bool withTokenizer = true)
{
    auto const& source = CtcTestBundle::shared().folder();
    std::filesystem::create_directories(folder);
    for (auto const* name : { "MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc" }) {
        std::filesystem::copy(source / name, folder / name, std::filesystem::copy_options::recursive);
    }
    if (withTokenizer) {
        std::filesystem::copy_file(source / "tokenizer.json", folder / "tokenizer.json");
    }
    writeDenseCtcVocabulary(folder);
}

inline std::filesystem::path const& boostingCtcFolder()
{
    static lumora::test::TemporaryFolder const folder("boosting-ctc");
    static bool const written = [] {
        writeBoostingCtcFolder(folder.path() / "ctc");
        return true;
    }();
    (void)written;
    static auto const path = folder.path() / "ctc";
    return path;
}

inline CtcModels boostingCtcModels()
{
    return lumora::syncWait(CtcModels::loadDirect(boostingCtcFolder(), CtcModelVariant::ctc110m));
}

// A term whose CTC pieces are what the tone of `toneToken` spells.
inline CustomVocabularyTerm termSpelledBy(std::string text, std::int64_t toneToken)
{
    return CustomVocabularyTerm(std::move(text), std::nullopt, std::nullopt, std::nullopt,
        std::vector<std::int64_t> { CtcTestBundle::shared().ctcIdOfTone(toneToken) });
}

// `term` first, then fillers up to `count` terms that resemble no word the tones spell.
inline CustomVocabularyContext vocabularyOf(CustomVocabularyTerm term, std::size_t count = 1)
{
    CustomVocabularyContext vocabulary;
    vocabulary.terms.push_back(std::move(term));
    for (std::size_t i = 1; i < count; ++i) {
        std::string text = "qxzv";
        for (auto n = i; n > 0; n /= 26) {
            text += static_cast<char>('a' + n % 26);
        }
        vocabulary.terms.push_back(termSpelledBy(text, 304));
    }
    return vocabulary;
}

} // namespace velquor::test
