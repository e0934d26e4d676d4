/*
 * Pairs an application's identifier and name with a style. The JSON functions are found by
 * argument-dependent lookup, so they must stay in the namespace of the struct.
 */
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/WritingStyle.hpp"

namespace lumora {

// The writing style chosen for one application.
struct ApplicationStyleProfile {
    std::string bundleIdentifier;
    std::string applicationName;
    WritingStyle style = WritingStyle::clear;

    friend bool operator==(ApplicationStyleProfile const&, ApplicationStyleProfile const&) = default;
};

void to_json(nlohmann::json& json, ApplicationStyleProfile const& profile);
void from_json(nlohmann::json const& json, ApplicationStyleProfile& profile);

} // namespace lumora
