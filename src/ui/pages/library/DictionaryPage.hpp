#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class DictionaryTermOrder;

namespace ProductPages {

// The dictionary page: automatic learning and its proposals, the search over terms and pronunciations, import and
// export as CSV, the lists with star and delete, and the entry sheet. Every change goes through the model of the
// environment; the page keeps only its search, the sheet's presentation and the sheet's two forms.
struct Dictionary {
    ui::State<std::string> search;
    ui::State<bool> isAddingEntry { false };
    ui::State<std::string> spokenForm; // the entry sheet's, emptied at each presentation
    ui::State<std::string> writtenForm;

    // Neither terms nor pronunciations.
    static bool isEmpty(std::vector<std::string> const& words, std::map<std::string, std::string> const& aliases);
    // The whole dictionary's counts, whatever the search.
    static std::string countSummary(std::size_t terms, std::size_t pronunciations);

    void presentEntrySheet() const;
    ui::View body() const;

    // Its members are state of its own identity, whose changes run it again: any two are the same page, so that a
    // change inside it walks it without running its body.
    friend bool operator==(Dictionary const&, Dictionary const&) { return true; }

private:
    // The terms' collation keys and the last search's matches, kept as long as the page.
    struct OrderHolder {
        std::shared_ptr<DictionaryTermOrder> order;
    };
    ui::State<std::shared_ptr<OrderHolder>> order_ { std::make_shared<OrderHolder>() };
};

} // namespace ProductPages

} // namespace lumora
