#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// What a person is told when the on-device engine fails, in `language`, from the catalog: the hub that cannot be
// reached or answers badly, files that cannot be used, a disk that refuses them, audio too short. With
// `bundleOnDisk`, a hub that cannot be reached means the installed files failed and must be fetched again. None for
// an error that is not the engine's (its own text is shown). The English detail goes to the log.
std::optional<std::string> engineFailureText(
    std::exception_ptr const& failure, std::string_view language, bool bundleOnDisk = false);

} // namespace lumora
