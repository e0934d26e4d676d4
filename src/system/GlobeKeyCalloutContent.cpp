#include "system/GlobeKeyCalloutContent.hpp"

namespace lumora {

GlobeKeyCalloutContent globeKeyCalloutContent(
    bool accessibilityGranted, bool functionKeyAvailable, FunctionKeyStandIn standIn)
{
    bool const rightControl = standIn == FunctionKeyStandIn::rightControl;
    GlobeKeyCalloutContent content;
    // The icon follows the tap alone.
    content.symbolName = functionKeyAvailable ? "info.circle" : "exclamationmark.triangle";
    content.warning = !functionKeyAvailable;
    if (!accessibilityGranted) {
        content.summaryKey = rightControl ? "globeKey.summary.rightControlMissingAccessibility"
                                          : "globeKey.summary.missingAccessibility";
        content.details.emplace_back(
            "Le bus d’accessibilité du bureau (AT-SPI) ne répond pas : Orvalin ne peut ni lire le champ où vous "
            "écrivez ni y écrire. Activez l’accessibilité du bureau, puis relancez Orvalin.");
        content.buttonTitle = "Autoriser l’Accessibilité…";
        content.buttonHint = "Demande l’accès à l’accessibilité du bureau.";
        content.action = GlobeKeyCalloutContent::Action::requestAccessibility;
        return content;
    }
    content.action = GlobeKeyCalloutContent::Action::none;
    if (rightControl) {
        if (functionKeyAvailable) {
            content.summaryKey = "globeKey.summary.rightControl";
            content.details.emplace_back(
                "Ce clavier n’a pas de touche Fn : la touche Ctrl de droite en tient lieu. Appuyée seule, elle lance "
                "la dictée ; avec une autre touche (Ctrl droite + C…), elle reste votre raccourci habituel et ne "
                "dicte rien.");
            content.details.emplace_back(
                "Les applications reçoivent toujours la touche : Orvalin l’écoute sans la leur prendre.");
        } else {
            content.summaryKey = "globeKey.summary.rightControlUnavailable";
            content.details.emplace_back(
                "Le serveur X de ce bureau ne transmet pas les touches à Orvalin (XInput 2.1 absent) : utilisez le "
                "raccourci de dictée, ou ouvrez une session X11 qui le propose, puis relancez Orvalin.");
        }
        return content;
    }
    if (functionKeyAvailable) {
        content.summaryKey = "globeKey.summary.conflict";
        content.details.emplace_back(
            "Sans écran X11, la touche Fn est celle du bureau simulé, sur sa page : maintenue, elle lance la dictée.");
    } else {
        content.summaryKey = "globeKey.summary.tapUnavailable";
        content.details.emplace_back(
            "La touche Fn du bureau simulé n’a pas pu être écoutée : relancez Orvalin, ou utilisez le raccourci de "
            "dictée.");
    }
    return content;
}

} // namespace lumora
