#include "system/GlobeKeyCalloutContent.hpp"

namespace lumora {

GlobeKeyCalloutContent globeKeyCalloutContent(bool accessibilityGranted, bool functionKeyAvailable)
{
    GlobeKeyCalloutContent content;
    // The icon follows the tap alone.
    content.symbolName = functionKeyAvailable ? "info.circle" : "exclamationmark.triangle";
    content.warning = !functionKeyAvailable;
    if (!accessibilityGranted) {
        content.summaryKey = "globeKey.summary.missingAccessibility";
        content.details.emplace_back(
            "L’Accessibilité n’est pas accordée : Orvalin ne peut pas capturer Fn, et macOS ouvrira le "
            "sélecteur d’emoji. Autorisez Orvalin dans Réglages Système › Confidentialité › "
            "Accessibilité, puis relancez si besoin.");
        content.buttonTitle = "Autoriser l’Accessibilité…";
        content.buttonHint = "Ouvre Confidentialité › Accessibilité pour autoriser Orvalin à capturer Fn.";
        content.action = GlobeKeyCalloutContent::Action::requestAccessibility;
        return content;
    }
    if (functionKeyAvailable) {
        content.summaryKey = "globeKey.summary.conflict";
        content.details.emplace_back("Pour que Fn ne lance que la dictée, Orvalin doit pouvoir capturer la touche 🌐 "
                                     "(autorisation Accessibilité). Sinon macOS ouvre aussi le sélecteur d’emoji.");
    } else {
        content.summaryKey = "globeKey.summary.tapUnavailable";
        content.details.emplace_back(
            "L’Accessibilité est accordée, mais la capture Fn n’a pas pu démarrer. Relancez Orvalin, "
            "ou réglez « Appuyer sur la touche 🌐 pour » sur « Ne rien faire » dans Réglages Système "
            "› Clavier.");
    }
    content.details.emplace_back("Si les emoji s’ouvrent encore : autorisez Orvalin dans Réglages Système › "
                                 "Confidentialité › Accessibilité, ou réglez « Appuyer sur la touche 🌐 pour » sur « Ne "
                                 "rien faire » dans Réglages Système › Clavier.");
    content.buttonTitle = "Ouvrir Réglages Système";
    content.buttonHint = "Ouvre le panneau Clavier, où le comportement de la touche 🌐 se modifie.";
    content.action = GlobeKeyCalloutContent::Action::openKeyboardSettings;
    return content;
}

} // namespace lumora
