#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/Node.hpp"
#include "platform/ui/NodeIds.hpp"

namespace lumora::ui {

// Keeps the tree a surface's pages were last sent and writes what a newer render changed: each node whose own markup
// or list of children changed, as `<template data-target="NAME">markup</template>`, which the page script patches
// in place of the element with that `data-node`: nodes go by their short names on the surface's pages (`ids()`). In
// that markup a child the page already shows is an empty element of its tag, `data-node` and `data-keep` (the page
// keeps its element there; the child's own changes come as patches of their own, before), and only new children are
// written whole. Nodes the view graph kept from the last render are skipped without being written again. Main thread
// only.
class HtmlPatcher {
public:
    struct Update {
        bool full = false; // `markup` is the whole fragment, not patches
        std::string markup;
        std::vector<std::string> targets; // identities of the replaced subtrees, in the order applied
        // Fields left out of the patches because their new value is the one the page that typed it reported: other
        // pages of the surface still show the value before.
        struct FieldValue {
            std::string identity;
            std::string value;
        };
        std::vector<FieldValue> reportedValues;
        std::vector<std::string> fieldsWritten; // text fields and editors the patches write with their value
    };

    // The first call, and one where the root itself changed kind or identity, answer the whole fragment.
    Update update(NodePtr root);
    // The page shows `value` in the text field or editor of `identity`, as typed there: until the next update, the
    // field is not written again while its value is that one. A value the model makes otherwise is written.
    void reported(std::string identity, std::string value);
    // The tree of the last update.
    NodePtr const& last() const { return last_; }
    // The names the markup gives the nodes; the page names them so in its events.
    NodeIds& ids() { return ids_; }

private:
    NodePtr last_;
    NodeIds ids_;
    std::unordered_map<std::string, std::string> reported_; // by field identity, until the next update
};

} // namespace lumora::ui
