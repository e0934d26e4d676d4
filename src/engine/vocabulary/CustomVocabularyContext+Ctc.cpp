// A custom vocabulary with the CTC model's token ids of every term.
#include "engine/vocabulary/CtcTokenizer.hpp"
#include "engine/vocabulary/CustomVocabularyContext.hpp"

namespace velquor {

lumora::Task<CustomVocabularyContext::LoadedWithCtcTokens> CustomVocabularyContext::loadWithCtcTokens(
    std::string path, CtcModelVariant ctcVariant, BundleHub hub)
{
    // The models come first, so the vocabulary file is not read until the download and the model
    // load have both succeeded.
    auto const folder = co_await CtcModels::download(std::nullopt, ctcVariant, false, hub);
    auto models = co_await CtcModels::load(folder, ctcVariant, hub);
    auto loaded = loadDetectingFormat(std::filesystem::path(path));
    auto const tokenizer = co_await CtcTokenizer::load(CtcModels::defaultCacheDirectory(ctcVariant));
    std::vector<CustomVocabularyTerm> terms;
    terms.reserve(loaded.terms.size());
    for (auto const& term : loaded.terms) {
        auto ids = tokenizer.encode(term.text());
        if (ids.empty()) {
            continue;
        }
        // A term has no setters, so a new one is built around the ids. The nullopt drops any
        // `tokenIds` from the file; weight, aliases and minimum similarity carry over.
        terms.emplace_back(
            term.text(), term.weight(), term.aliases(), std::nullopt, std::move(ids), term.minSimilarity());
    }
    // Only the terms are replaced; the thresholds stay as the file or the defaults set them.
    loaded.terms = std::move(terms);
    co_return LoadedWithCtcTokens { std::move(loaded), std::move(models) };
}

} // namespace velquor
