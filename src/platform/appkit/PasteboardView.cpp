/*
 * Shows the text this process copied, or a placeholder, between a heading and a hint. The view
 * subscribes to the pasteboard's change signal and stores the new change count in its state, which
 * brings about the next rendering; the text itself is read afresh in body().
 */
#include "platform/appkit/PasteboardView.hpp"

#include "platform/text/Locale.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::appkit {

ui::View PasteboardView::body() const
{
    // The change handler captures this copy, since it can run after the view value that body() was
    // called on is gone.
    auto const self = *this;
    // What another application copied (a password, perhaps) is never shown, nor read for it.
    auto const copied = pasteboard->holdsOwnText() ? pasteboard->string() : std::nullopt;
    // An empty string gets the placeholder too, as there would be nothing to select.
    auto content = copied && !copied->empty()
        ? ui::text(*copied).id("pasteboard-text").accessibilityLabel(text::sessionWording("Texte copié", "Copied text"))
        : ui::text(text::sessionWording("Rien n'a encore été copié.", "Nothing has been copied yet."))
              .id("pasteboard-empty");
    return ui::column({ ui::text(text::sessionWording("Dernière copie", "Last copy"))
                              .font(ui::Font::forStyle(ui::TextStyle::headline)),
                          std::move(content),
                          ui::text(text::sessionWording("Sélectionnez le texte pour le copier ailleurs.",
                                       "Select the text to copy it elsewhere."))
                              .font(ui::Font::forStyle(ui::TextStyle::caption)) },
        ui::HAlign::leading)
        .padding(12)
        .onReceive(pasteboard->changed(),
            std::function<void()>([self] { self.shownChange.set(self.pasteboard->changeCount()); }));
}

} // namespace lumora::appkit
