#pragma once

#include "platform/json/JsonEnum.hpp"

namespace lumora {

// The four kinds of personal resources the backend keeps; the raw value is the wire text.
enum class PersonalSyncResourceType { dictionaryAlias, snippet, styleProfile, scratchpadNote };

LUMORA_RAW_VALUE_ENUM(PersonalSyncResourceType,
    { { PersonalSyncResourceType::dictionaryAlias, "dictionary_alias" },
        { PersonalSyncResourceType::snippet, "snippet" }, { PersonalSyncResourceType::styleProfile, "style_profile" },
        { PersonalSyncResourceType::scratchpadNote, "scratchpad_note" } })

} // namespace lumora
