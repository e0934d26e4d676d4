/*
 * Lets a failed GoogleTest expectation print a state by its name with its progress, text or reason
 * in brackets.
 */
#pragma once

#include <ostream>
#include <variant>

#include "files/TranscribeFileQueue.hpp"

namespace lumora {

// How failed expectations show a queued file's state.
inline void PrintTo(TranscribeFileItem::État const& état, std::ostream* out)
{
    // The final else takes échec for granted: in any other state left over, std::get throws
    // std::bad_variant_access.
    if (std::holds_alternative<TranscribeFileItem::enAttente>(état)) {
        *out << "enAttente";
    } else if (auto const* running = std::get_if<TranscribeFileItem::enCours>(&état)) {
        *out << "enCours(" << running->progression << ")";
    } else if (auto const* done = std::get_if<TranscribeFileItem::terminé>(&état)) {
        *out << "terminé(\"" << done->texte << "\")";
    } else {
        *out << "échec(\"" << std::get<TranscribeFileItem::échec>(état).motif << "\")";
    }
}

} // namespace lumora
