#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "files/TranscribeFileQueue.hpp"
#include "platform/ui/View.hpp"
#include "ui/components/StatusPill.hpp"

namespace lumora {

// One file of the queue on its card: name, folder, state pill and remove button, then its progress, the beginning of
// its transcript with copy and save, or its failure.
struct TranscribeFileRow {
    TranscribeFileItem élément;
    std::function<void()> onRemove;
    std::function<void()> onCopy;
    std::function<void()> onExport;

    ui::View body() const;

    // The actions are the page's, bound to this file: a row of an unchanged file is not drawn again.
    friend bool operator==(TranscribeFileRow const& a, TranscribeFileRow const& b) { return a.élément == b.élément; }
};

// The pill's tone: waiting and running are info, done is ready, failed is attention.
StatusPillTone statusTone(TranscribeFileItem::État const& état);
// The pieces of `text` between runs of white space (line breaks included).
std::size_t wordCount(std::string const& text);

} // namespace lumora
