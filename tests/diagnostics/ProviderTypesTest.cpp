#include "app/LocalizedCatalogStore.hpp"
#include "diagnostics/ASRProviderPreference.hpp"
#include "diagnostics/ASRRoutingDecision.hpp"
#include "diagnostics/LocalRetentionMode.hpp"
#include "diagnostics/LocalWhisperModelVariant.hpp"
#include "diagnostics/OnboardingProgressIssue.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonFields.hpp"
#include "text/VoiceProfile.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace lumora {
namespace {

using json::JsonDecodeError;
using ErrorKind = JsonDecodeError::Kind;

TEST(ProviderTypesTest, RawValuesReadBackExactlyAndNothingElse)
{
    EXPECT_EQ(fromRawValue<ASRProviderPreference>("cloudOnly"), ASRProviderPreference::cloudOnly);
    EXPECT_EQ(fromRawValue<LocalWhisperModelVariant>("accurate"), LocalWhisperModelVariant::accurate);
    EXPECT_EQ(fromRawValue<LocalRetentionMode>("twentyFourHours"), LocalRetentionMode::twentyFourHours);
    EXPECT_EQ(fromRawValue<OnboardingProgressIssue>("completed"), OnboardingProgressIssue::completed);
    EXPECT_EQ(asrRoutingProviderFromRaw("localWhisper"), ASRRoutingDecision::Provider::localWhisper);
    for (auto const* text : { "LocalWhisper", "cloud", "", " automatic", "Never", "reached " }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(asrRoutingProviderFromRaw(text), std::nullopt);
        EXPECT_EQ(fromRawValue<ASRProviderPreference>(text), std::nullopt);
        EXPECT_EQ(fromRawValue<LocalWhisperModelVariant>(text), std::nullopt);
        EXPECT_EQ(fromRawValue<LocalRetentionMode>(text), std::nullopt);
        EXPECT_EQ(fromRawValue<OnboardingProgressIssue>(text), std::nullopt);
    }
    for (auto const mode : allCases<LocalRetentionMode>()) {
        EXPECT_EQ(fromRawValue<LocalRetentionMode>(rawValue(mode)), mode);
    }
}

TEST(ProviderTypesTest, CasesComeInTableOrder)
{
    EXPECT_EQ(allCases<LocalRetentionMode>(),
        (std::array { LocalRetentionMode::forever, LocalRetentionMode::twentyFourHours, LocalRetentionMode::never }));
    EXPECT_EQ(allCases<ASRProviderPreference>(),
        (std::array {
            ASRProviderPreference::localOnly, ASRProviderPreference::automatic, ASRProviderPreference::cloudOnly }));
    EXPECT_EQ(allCases<LocalWhisperModelVariant>(),
        (std::array {
            LocalWhisperModelVariant::fast, LocalWhisperModelVariant::balanced, LocalWhisperModelVariant::accurate }));
    EXPECT_EQ(allCases<OnboardingProgressIssue>(),
        (std::array { OnboardingProgressIssue::reached, OnboardingProgressIssue::completed }));
}

// Each enumeration read from JSON through the decoder every document uses.
struct JsonRead {
    char const* name;
    nlohmann::json value;
    std::function<void(nlohmann::json const&)> read;
    std::optional<ErrorKind> error; // none: reads
};

TEST(ProviderTypesTest, JsonReadsFailOnAnythingButARawValue)
{
    auto const as
        = [](auto tag) { return [](nlohmann::json const& value) { (void)json::decodeValue<decltype(tag)>(value); }; };
    JsonRead const cases[] {
        { "preference", "cloudOnly", as(ASRProviderPreference {}), std::nullopt },
        { "preference unknown", "cloud", as(ASRProviderPreference {}), ErrorKind::dataCorrupted },
        { "preference other case", "CloudOnly", as(ASRProviderPreference {}), ErrorKind::dataCorrupted },
        { "preference number", 2, as(ASRProviderPreference {}), ErrorKind::typeMismatch },
        { "variant", "fast", as(LocalWhisperModelVariant {}), std::nullopt },
        { "variant unknown", "large", as(LocalWhisperModelVariant {}), ErrorKind::dataCorrupted },
        { "retention", "never", as(LocalRetentionMode {}), std::nullopt },
        { "retention unknown", "week", as(LocalRetentionMode {}), ErrorKind::dataCorrupted },
        { "retention null", nullptr, as(LocalRetentionMode {}), ErrorKind::typeMismatch },
        { "issue unknown", "started", as(OnboardingProgressIssue {}), ErrorKind::dataCorrupted },
        { "voice unknown", "whisper", as(VoiceProfile {}), ErrorKind::dataCorrupted },
        { "voice", "singing", as(VoiceProfile {}), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error) {
            EXPECT_NO_THROW(c.read(c.value));
            continue;
        }
        try {
            c.read(c.value);
            ADD_FAILURE() << "read as a case";
        } catch (JsonDecodeError const& error) {
            EXPECT_EQ(error.kind(), *c.error);
        }
    }
}

TEST(ProviderTypesTest, ValuesWrittenAsRawValuesReadBackInsideADocument)
{
    nlohmann::json const document { { "asrProviderPreference", ASRProviderPreference::automatic },
        { "localWhisperModelVariant", LocalWhisperModelVariant::accurate },
        { "localRetentionMode", LocalRetentionMode::twentyFourHours }, { "voiceProfile", VoiceProfile::speech } };
    EXPECT_EQ(document.dump(),
        R"({"asrProviderPreference":"automatic","localRetentionMode":"twentyFourHours",)"
        R"("localWhisperModelVariant":"accurate","voiceProfile":"speech"})");
    EXPECT_EQ(json::requiredField<ASRProviderPreference>(document, "asrProviderPreference"),
        ASRProviderPreference::automatic);
    EXPECT_EQ(
        json::requiredField<LocalRetentionMode>(document, "localRetentionMode"), LocalRetentionMode::twentyFourHours);

    try {
        (void)json::requiredField<LocalRetentionMode>(
            nlohmann::json { { "localRetentionMode", "week" } }, "localRetentionMode");
        ADD_FAILURE() << "an unknown mode was read";
    } catch (JsonDecodeError const& error) {
        EXPECT_EQ(error.path(), "localRetentionMode");
    }
}

TEST(ProviderTypesTest, DecisionsDifferingInConsentDiffer)
{
    using Provider = ASRRoutingDecision::Provider;
    EXPECT_NE(
        (ASRRoutingDecision { Provider::unavailable, true }), (ASRRoutingDecision { Provider::unavailable, false }));
    EXPECT_EQ((ASRRoutingDecision { Provider::localParakeet, false }),
        (ASRRoutingDecision { Provider::localParakeet, false }));
}

TEST(ProviderTypesTest, TheWhisperVariantsTitleFollowsTheInterfaceLanguage)
{
    LanguageOverrideBox::shared().setStored("fr");
    EXPECT_EQ(title(LocalWhisperModelVariant::fast), "Rapide");
    LanguageOverrideBox::shared().setStored("en");
    EXPECT_EQ(title(LocalWhisperModelVariant::accurate), "Accurate");
    LanguageOverrideBox::shared().setStored(std::nullopt);
    EXPECT_EQ(titleKey(LocalWhisperModelVariant::balanced), "whisper.quality.balanced");
}

} // namespace
} // namespace lumora
