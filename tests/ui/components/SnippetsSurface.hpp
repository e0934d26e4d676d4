/*
 * A host view for the snippet row tests: it takes the model from the environment and lists a
 * search field, the last operation message, one row per snippet and, when one is set, the preview.
 * Its states are shared with the rows through bindings, so a row can open its editor or set the
 * preview.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/LumoraModel.hpp"
#include "app/Snippet.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/SearchField.hpp"
#include "ui/components/SnippetRow.hpp"

namespace lumora::test {

// The snippets of the model with a search field above them, as a library page would show them.
struct SnippetsSurface {
    ui::State<std::optional<Snippet>> editing;
    ui::State<std::optional<Snippet>> preview;
    ui::State<std::string> query;

    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        std::vector<ui::View> rows { SearchField { query.binding(), "Rechercher un raccourci" },
            OperationFeedback { *model->operationMessage } };
        // Rows are identified by the snippet's id, which stays the same when an edit changes the
        // trigger.
        for (auto const& snippet : *model->library().snippets)
            rows.push_back(
                ui::View(SnippetRow { snippet, editing.binding(), preview.binding() }).id(snippet.id.uuidString()));
        if (auto const shown = *preview)
            rows.push_back(ui::text("Aperçu : " + shown->trigger).id("preview"));
        return ui::scroll(ui::column(std::move(rows), ui::HAlign::leading, 12).padding(20));
    }
};

} // namespace lumora::test
