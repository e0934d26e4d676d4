#pragma once

#include <memory>

#include "insertion/UniversalTextInserter.hpp"
#include "system/DesktopAccess.hpp"

namespace lumora {

// What the insertion of dictated text reaches: the desktop's applications, fields and keys, and the process's one
// inserter. Made by the application once its desktop exists; main actor only.
struct InsertionDesktop {
    DesktopAccess access;
    std::shared_ptr<UniversalTextInserter> inserter;
};

} // namespace lumora
