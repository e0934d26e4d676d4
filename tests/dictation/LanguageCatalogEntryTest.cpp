/*
 * Checks how a language entry judges its tag and how it is built, compared and stored. The table
 * runs tags through the validation function alone. The two tests after it show that building an
 * entry computes its status from the tag, whereas reading one from JSON takes the stored status as
 * it is.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dictation/LanguageCatalogEntry.hpp"
#include "platform/json/JsonDecodeError.hpp"

namespace lumora {
namespace {

// A tag and the status expected for it; the name becomes the test's name and may hold only
// letters, digits and underscores.
struct TagRow {
    std::string name;
    std::string tag;
    BCP47ValidationStatus expected;
};

class LanguageTagValidation : public testing::TestWithParam<TagRow> { };

TEST_P(LanguageTagValidation, GivesStatus)
{
    EXPECT_EQ(LanguageCatalogEntry::validationStatusFor(GetParam().tag), GetParam().expected) << GetParam().tag;
}

constexpr auto tagValid = BCP47ValidationStatus::valid;
constexpr auto tagInvalid = BCP47ValidationStatus::invalid;

// Many rows come in pairs around a limit: three extended language subtags pass and a fourth fails,
// and "x-a" passes while "x" alone fails. A private subtag of nine characters, "abcdefghi", is one
// too long. Repeats are found whatever the case, so "rozaj" and "ROZAJ" clash, as do the
// singletons "a" and "A". Whole registered tags such as "i-klingon" also match in any case, and
// the Kelvin sign counts as a k there.
INSTANTIATE_TEST_SUITE_P(Tags, LanguageTagValidation,
    testing::Values(TagRow { "regionTag", "en-US", tagValid }, TagRow { "scriptAndRegion", "zh-Hant-TW", tagValid },
        TagRow { "numericRegion", "de-419", tagValid }, TagRow { "twoVariants", "sl-rozaj-biske", tagValid },
        TagRow { "extensionThenPrivate", "en-a-bbb-x-ccc", tagValid },
        TagRow { "grandfathered", "i-klingon", tagValid }, TagRow { "grandfatheredUpper", "EN-GB-OED", tagValid },
        TagRow { "grandfatheredKelvin", "i-\u212Alingon", tagValid },
        TagRow { "doubledSeparator", "en--US", tagInvalid }, TagRow { "leadingSeparator", "-en", tagInvalid },
        TagRow { "trailingSeparator", "en-", tagInvalid }, TagRow { "empty", "", tagInvalid },
        TagRow { "fourExtlangs", "en-abc-def-ghi-jkl", tagInvalid },
        TagRow { "threeExtlangs", "zh-abc-def-ghi", tagValid },
        TagRow { "repeatedVariantAnyCase", "sl-rozaj-ROZAJ", tagInvalid },
        TagRow { "repeatedSingleton", "en-a-bb-A-cc", tagInvalid },
        TagRow { "singletonWithoutSubtag", "en-a", tagInvalid }, TagRow { "loneX", "x", tagInvalid },
        TagRow { "privateUseOnly", "x-a", tagValid }, TagRow { "privateUseAfterLanguage", "en-x-a", tagValid },
        TagRow { "privateUseTooLong", "en-x-abcdefghi", tagInvalid }, TagRow { "privateX", "en-x", tagInvalid },
        TagRow { "digitVariant", "en-1abc", tagValid }, TagRow { "fourLettersIsScript", "en-abcd", tagValid },
        TagRow { "nonAsciiLetter", "\xC3\xA9n-US", tagInvalid },
        TagRow { "nonAsciiRegion", "en-\xC3\xA9S", tagInvalid }, TagRow { "primaryTooLong", "abcdefghi", tagInvalid },
        TagRow { "primaryDigits", "12", tagInvalid },
        TagRow { "longSubtagAfterVariants", "en-US-abcdefghi", tagInvalid },
        TagRow { "punctuationSingleton", "en-_-ab", tagInvalid }),
    [](testing::TestParamInfo<TagRow> const& info) { return info.param.name; });

TEST(LanguageCatalogEntry, IdDefaultsToTagAndEqualityCoversStatus)
{
    // Without an id the tag takes its place, and the status is worked out from the tag.
    auto const entry = LanguageCatalogEntry::make(std::nullopt, "fr-CA", "Français (Canada)");
    EXPECT_EQ(entry.id, "fr-CA");
    EXPECT_EQ(entry.validationStatus, BCP47ValidationStatus::valid);
    EXPECT_EQ(LanguageCatalogEntry::make(std::string("custom"), "fr-CA", "x").id, "custom");

    // The copy differs in nothing but its status, so the inequality can come from that field
    // alone.
    auto other = entry;
    other.validationStatus = BCP47ValidationStatus::invalid;
    EXPECT_NE(entry, other);
}

TEST(LanguageCatalogEntry, CodedFormKeepsStoredStatusAndRequiresEveryKey)
{
    // The stored status contradicts the tag: "en--US" is invalid in the table above. Decoding must
    // not validate again, or the entry would change when it is written back.
    auto const stored
        = nlohmann::json::parse(R"({"id":"a","bcp47Tag":"en--US","displayName":"Broken","validationStatus":"valid"})");
    auto const entry = stored.get<LanguageCatalogEntry>();
    EXPECT_EQ(entry.validationStatus, BCP47ValidationStatus::valid);
    EXPECT_EQ(nlohmann::json(entry), stored);

    for (auto const* key : { "id", "bcp47Tag", "displayName", "validationStatus" }) {
        // A fresh copy for each key, so that exactly one is absent and each is shown to be
        // required by itself.
        auto missing = stored;
        missing.erase(key);
        EXPECT_THROW((void)missing.get<LanguageCatalogEntry>(), json::JsonDecodeError) << key;
    }
    auto unknown = stored;
    // An unknown status is an error and does not fall back to one of the known values.
    unknown["validationStatus"] = "maybe";
    EXPECT_THROW((void)unknown.get<LanguageCatalogEntry>(), json::JsonDecodeError);
}

} // namespace
} // namespace lumora
