/*
 * Builds the French message of a text error once, at construction, so that what() only hands out a
 * pointer to a stored string.
 */
#include "platform/text/TextError.hpp"

#include <utility>

namespace lumora::text {

namespace {

std::string describeTextError(TextError::Kind kind, std::string const& value, std::string const& detail)
{
    // The time zone and length messages leave detail out; the other kinds print both strings.
    switch (kind) {
    case TextError::Kind::unknownTimeZone:
        return "Fuseau horaire inconnu : " + value;
    case TextError::Kind::textTooLong:
        return "Texte trop long pour être traité (" + value + " octets).";
    case TextError::Kind::icuFailure:
        return "Échec du traitement Unicode (" + value + ") : " + detail;
    case TextError::Kind::invalidPattern:
        return "Expression régulière invalide (" + value + ") : " + detail;
    case TextError::Kind::invalidUtf8:
        return "Texte UTF-8 invalide (" + value + ") à l'octet " + detail;
    }
    return "Erreur de texte";
}

} // namespace

// The message is built from the members because the parameters have already been moved from.
// Members initialise in declaration order, so message_ must stay declared after the other three.
TextError::TextError(Kind kind, std::string value, std::string detail)
    : kind_(kind)
    , value_(std::move(value))
    , detail_(std::move(detail))
    , message_(describeTextError(kind_, value_, detail_))
{
}

} // namespace lumora::text
