#pragma once

#include <string>
#include <vector>

#include "app/LanguageMode.hpp"
#include "diagnostics/ASRProviderPreference.hpp"

namespace lumora {

class LumoraModel;
struct TeamPolicy;

// The rules of the general tab's rows, apart from their drawing.
namespace SettingsGeneralRules {

// `languageName` of the mode: the system language for the automatic mode, else the language's name.
std::string spokenLanguageValue(LanguageMode mode);
// The engine menu: local only, automatic, then cloud only unless the workspace forbids cloud transcription.
std::vector<ASRProviderPreference> engineMenuItems(TeamPolicy const& policy);
std::string engineLabel(ASRProviderPreference preference);
// Moves the chosen microphone to the front of the priority order, stores the order and refreshes the microphones;
// nothing when the order is empty, already starts with it or does not hold it.
void chooseMicrophone(LumoraModel& model, std::string const& id);
// After a change of a setting that the managed configuration or the workspace can forbid: both apply again, then
// the library is saved.
void settingsFollowUp(LumoraModel& model);
// Whether automatic insertion can be changed now.
bool autoInsertEditable(LumoraModel const& model);

} // namespace SettingsGeneralRules

} // namespace lumora
