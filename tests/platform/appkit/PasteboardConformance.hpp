// One suite for the pasteboard as other applications see it, run on the simulated desktop and on a desktop's
// clipboard, so the two cannot drift apart. A backend's test helper is built on the main executor and offers
// pasteboard(), pasteElsewhere() of a pasteboard type by another application, copyElsewhere() of a text by another
// application, settle(), which returns once what another application did has reached the pasteboard (and a fetch it
// made has been reported), and pasterProcess(), the process of the application that pastes.
#pragma once

#include "platform/appkit/Pasteboard.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumora::appkit::conformance {

template <typename Backend>
class PasteboardConformance : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    Backend backend { main };
    Pasteboard& pasteboard() { return backend.pasteboard(); }
    void copyElsewhere(std::string const& text)
    {
        backend.copyElsewhere(text);
        backend.settle(main);
    }
};

TYPED_TEST_SUITE_P(PasteboardConformance);

TYPED_TEST_P(PasteboardConformance, WrittenDataIsPastedElsewhereInEachOfItsTypes)
{
    PasteboardItem item;
    item.setString("«déjà vu» 日本");
    item.setData("<b>déjà vu</b>", htmlType);
    ASSERT_TRUE(this->pasteboard().writeObjects({ item }));
    EXPECT_EQ(this->backend.pasteElsewhere(plainTextType), "«déjà vu» 日本");
    EXPECT_EQ(this->backend.pasteElsewhere(htmlType), "<b>déjà vu</b>");
    EXPECT_EQ(this->backend.pasteElsewhere(rtfType), std::nullopt) << "a type that was not written";

    this->pasteboard().clearContents();
    EXPECT_EQ(this->backend.pasteElsewhere(plainTextType), std::nullopt);
}

TYPED_TEST_P(PasteboardConformance, TextCopiedElsewhereIsAChangeOfThePasteboard)
{
    this->pasteboard().setString("ours");
    auto const before = this->pasteboard().changeCount();
    this->copyElsewhere("copié ailleurs");
    EXPECT_GT(this->pasteboard().changeCount(), before);
    EXPECT_EQ(this->pasteboard().string(), "copié ailleurs");
    EXPECT_EQ(this->pasteboard().string(htmlType), std::nullopt) << "nothing of the earlier data stays";
}

TYPED_TEST_P(PasteboardConformance, ASnapshotWrittenBackAfterAPasteIsPastedAgain)
{
    this->copyElsewhere("earlier");
    auto const snapshot = this->pasteboard().pasteboardItems();
    ASSERT_TRUE(this->pasteboard().setString("go forward ten meters"));
    EXPECT_EQ(this->backend.pasteElsewhere(plainTextType), "go forward ten meters");

    this->pasteboard().clearContents();
    ASSERT_TRUE(this->pasteboard().writeObjects(snapshot));
    EXPECT_EQ(this->backend.pasteElsewhere(plainTextType), "earlier");
}

TYPED_TEST_P(PasteboardConformance, APasteElsewhereIsReportedAsAFetchOfItsChangeCountByThePastingProcess)
{
    EXPECT_TRUE(this->pasteboard().reportsFetches());
    using Fetch = std::pair<std::int64_t, std::optional<ProcessIdentifier>>;
    std::vector<Fetch> fetched;
    auto const watch = this->pasteboard().fetched().connect(
        [&](std::int64_t count, std::optional<ProcessIdentifier> reader) { fetched.emplace_back(count, reader); });
    this->pasteboard().setString("dictée");
    auto const count = this->pasteboard().changeCount();
    this->backend.settle(this->main);
    EXPECT_TRUE(fetched.empty()) << "offered, not yet fetched";

    EXPECT_EQ(this->backend.pasteElsewhere(plainTextType), "dictée");
    this->backend.settle(this->main);
    EXPECT_EQ(fetched, (std::vector<Fetch> { { count, this->backend.pasterProcess() } }));
}

REGISTER_TYPED_TEST_SUITE_P(PasteboardConformance, WrittenDataIsPastedElsewhereInEachOfItsTypes,
    TextCopiedElsewhereIsAChangeOfThePasteboard, ASnapshotWrittenBackAfterAPasteIsPastedAgain,
    APasteElsewhereIsReportedAsAFetchOfItsChangeCountByThePastingProcess);

} // namespace lumora::appkit::conformance
