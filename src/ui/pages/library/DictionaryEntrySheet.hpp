#pragma once

#include <functional>
#include <string>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class LibraryState;

// The sheet that adds terms and pronunciations, one after another, showing the last outcome at its bottom. The
// term field is the model's pending term (from the environment); the spoken and written forms are the creator's,
// given empty at each presentation. The model checks, stores and saves.
struct DictionaryEntrySheet {
    std::function<void()> onClose;
    ui::Binding<std::string> spokenForm;
    ui::Binding<std::string> writtenForm;

    // Nothing left once white space and line breaks are removed at both ends.
    static bool isBlank(std::string const& text);
    // Hands both forms to the model and adds the pronunciation; empties both forms once the model holds the spoken
    // form (ignoring case), whether it was just added or was there already.
    static void savePronunciation(
        LibraryState& library, ui::Binding<std::string> const& spoken, ui::Binding<std::string> const& written);

    ui::View body() const;
};

} // namespace lumora
