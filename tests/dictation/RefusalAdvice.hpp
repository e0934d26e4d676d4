#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/LocalizedCatalogStore.hpp"
#include "diagnostics/ASRProviderPreference.hpp"
#include "ui/pages/settings/SettingsGeneralRules.hpp"

namespace lumora::test {

// The names a message quotes between « and » (French) or “ and ” (English).
inline std::vector<std::string> quotedNames(std::string const& text)
{
    std::vector<std::string> names;
    for (auto const& [open, close] : { std::pair<std::string, std::string> { "« ", " »" }, { "“", "”" } }) {
        for (auto start = text.find(open); start != std::string::npos; start = text.find(open, start)) {
            start += open.size();
            auto const end = text.find(close, start);
            if (end == std::string::npos) {
                break;
            }
            names.push_back(text.substr(start, end - start));
            start = end + close.size();
        }
    }
    return names;
}

// Every control a refusal's advice may send the user to, as the pages name it: the engine picker's choices and the
// button of the home page's permission callout.
inline std::set<std::string> choicesThePagesOffer()
{
    std::set<std::string> names;
    for (auto preference :
        { ASRProviderPreference::localOnly, ASRProviderPreference::automatic, ASRProviderPreference::cloudOnly }) {
        names.insert(SettingsGeneralRules::engineLabel(preference));
    }
    names.insert(localizedText("action.button.openSettings", uiLanguageCode()));
    return names;
}

inline void expectAdviceNamesOnlyOfferedChoices(std::string const& message)
{
    auto const offered = choicesThePagesOffer();
    for (auto const& name : quotedNames(message)) {
        EXPECT_TRUE(offered.contains(name)) << "« " << name << " » is no choice the pages offer: " << message;
    }
}

} // namespace lumora::test
