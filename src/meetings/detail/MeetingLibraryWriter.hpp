#pragma once

// The one encoder of "meetings.json": writes the document straight into its bytes, keys in sorted order at every
// level, compact, slashes unescaped, dates to the whole second, numbers as nlohmann writes them. A library of
// thousands of long meetings is written at about the speed of a plain JSON dump, without a tree built first.

#include "meetings/MeetingLibraryPayload.hpp"

#include <string>

namespace lumora::detail {

// Throws MeetingEncodingError for a number of seconds that is not finite.
std::string writeMeetingLibrary(MeetingLibraryPayload const& payload);

} // namespace lumora::detail
