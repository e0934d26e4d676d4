#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velquor {

// The model languages; French exists only with 24 layers.
enum class PocketTtsLanguage {
    english,
    french24L,
    german,
    german24L,
    italian,
    italian24L,
    portuguese,
    portuguese24L,
    spanish,
    spanish24L,
};

inline constexpr std::array<PocketTtsLanguage, 10> allPocketTtsLanguages { PocketTtsLanguage::english,
    PocketTtsLanguage::french24L, PocketTtsLanguage::german, PocketTtsLanguage::german24L, PocketTtsLanguage::italian,
    PocketTtsLanguage::italian24L, PocketTtsLanguage::portuguese, PocketTtsLanguage::portuguese24L,
    PocketTtsLanguage::spanish, PocketTtsLanguage::spanish24L };

// "english", "french_24l", "german", "german_24l", ...
std::string_view rawValue(PocketTtsLanguage language);
// Exact, case-sensitive match of a raw value.
std::optional<PocketTtsLanguage> pocketTtsLanguageFromRaw(std::string_view raw);
// The language's folder inside the model repository: "v2.1/" + the raw value.
std::string repoSubdirectory(PocketTtsLanguage language);
// The depth of the language's flow model; the caches take theirs from the loaded models.
int transformerLayers(PocketTtsLanguage language);

} // namespace velquor
