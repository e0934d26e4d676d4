/*
 * Builds views whose texts are derived from a shared model and from view state, so that a test can
 * press, type or send a key and then read the result back by id. SampleRoot shows the model, one
 * Counter and the sheet; Picker stands apart and is not placed in the root. Actions capture copies
 * of a view or of its state, not a pointer to the view, and write through those copies.
 */
#pragma once

// A small scene used by the inspector and page tests: a counter, a name field, a palette-like list driven by
// keys, and a sheet.

#include <string>
#include <vector>

#include "platform/ui/Observable.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::ui::sample {

class SampleModel : public Observable {
public:
    Published<std::string> greeting { *this, "Bonjour" };
    // The root's body reads the two other fields but not this one.
    Published<int> unrelated { *this, 0 };
    Published<bool> signedIn { *this, true };
};

struct Counter {
    std::string title;
    State<int> count = 0;

    View body() const
    {
        // The title goes into the id and the label, so several counters can be told apart: "a"
        // gives count-a and increment a.
        return row({ text(title + ": " + std::to_string(*count)).id("count-" + title),
            button("+1", [count = count] { count.set(*count + 1); }).accessibilityLabel("increment " + title) });
    }
};

struct Picker {
    std::vector<std::string> items { "Accueil", "Activité", "Réglages" };
    State<int> highlighted = 0;
    State<std::string> query = std::string();
    State<std::string> committed = std::string();
    FocusState<bool> searchFocused;

    View body() const
    {
        auto self = *this;
        auto move = [self](int step) {
            int n = static_cast<int>(self.items.size());
            // Wraps at both ends; adding n keeps the result from going negative. With three items,
            // -1 from row 0 gives (-1 + 3) % 3 = 2. The list must not be empty, since n is the
            // divisor.
            self.highlighted.set(((*self.highlighted + step) % n + n) % n);
            return true;
        };
        std::vector<View> rows;
        for (std::size_t i = 0; i < items.size(); ++i) {
            rows.push_back(text(items[i]).selected(static_cast<int>(i) == *highlighted).id("row-" + items[i]));
        }
        // Submitting commits the highlighted row, not the typed query.
        return column({ textField("Rechercher", query.binding()).focused(searchFocused, true).onSubmit([self] {
                           self.committed.set(self.items[static_cast<std::size_t>(*self.highlighted)]);
                       }),
                          column(std::move(rows), HAlign::leading, 2), text("Choisi: " + *committed).id("committed") })
            .onKey(kDownArrow, [move] { return move(1); })
            .onKey(kUpArrow, [move] { return move(-1); })
            .onAppear([self] { self.searchFocused.set(true); });
    }
};

struct SampleRoot {
    std::shared_ptr<SampleModel> model;
    State<bool> showSheet = false;
    State<std::string> name = std::string();

    View body() const
    {
        auto self = *this;
        return column({
                          text(model->greeting.get()).id("greeting"),
                          Counter { "a" },
                          textField("Nom", name.binding()).id("name"),
                          text("Bonjour " + *name).id("hello"),
                          button("Ouvrir", [self] { self.showSheet.set(true); }),
                          button("Envoyer", [] {}).disabled(!model->signedIn.get()).id("send"),
                      })
            .padding(16)
            .sheet(showSheet.binding(),
                column({ text("Feuille"), button("Fermer", [self] { self.showSheet.set(false); }).cancelAction() }));
    }
};

} // namespace lumora::ui::sample
