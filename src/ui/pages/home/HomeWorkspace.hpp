#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/DictationBlocker.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "runtime/Clock.hpp"
#include "system/WorkspaceSizeClass.hpp"

namespace lumora {

class LumoraModel;

// The home section: one card centred in the page area and raised a little, holding the cover on a large workspace
// or the instrument otherwise, then the blocking callout when something keeps the user from dictating.
// Not comparable: it reads the measured workspace from the environment at every evaluation.
struct HomeWorkspace {
    ui::View body() const;
};

// The card itself, and the rules that size it, as plain functions of the workspace and the blocker.
struct HomeWorkspaceContent {
    // The card's measures for a workspace: the short column (below 660 high) whatever the size class.
    struct Measures {
        double spacing = 0;
        double padding = 0;
        double maxWidth = 0; // the instrument's; the cover's is 1140
        double outerPadding = 0; // by the size class alone
        friend bool operator==(Measures const&, Measures const&) = default;
    };

    WorkspaceMetrics metrics; // the measured workspace, handed down so that a new size draws the card again

    ui::View body() const;
    // Of the workspace, the card reads its size class, its height and whether the cover fits its width: a window
    // only wider leaves the card as it was.
    friend bool operator==(HomeWorkspaceContent const& a, HomeWorkspaceContent const& b)
    {
        return a.metrics.sizeClass == b.metrics.sizeClass && a.metrics.heightPoints == b.metrics.heightPoints
            && (a.metrics.widthPoints >= kCoverMinimumWidth) == (b.metrics.widthPoints >= kCoverMinimumWidth);
    }
    static constexpr double kCoverMinimumWidth = 760;

    // The cover: at least 760 wide and 820 high, or 1010 high when a permission callout joins it.
    static bool showsCover(WorkspaceMetrics const& metrics, std::optional<DictationBlocker> const& blocker);
    // What the cover's illustration and panel grow by: height − 840 (− 190 more with a permission callout), 0…320.
    static double spareHeight(WorkspaceMetrics const& metrics, std::optional<DictationBlocker> const& blocker);
    // The cover's illustration body and its panel's least height grow with the spare height.
    static double illustrationBodyHeight(double spare) { return 124 + 0.52 * spare; }
    static double panelMinHeight(double spare) { return 150 + 0.42 * spare; }
    static bool isShort(WorkspaceMetrics const& metrics) { return metrics.heightPoints < 660; }
    static Measures measures(WorkspaceMetrics const& metrics);
    // The week's count grouped in the interface language (a narrow no-break space in French).
    static std::string formattedWordCount(std::int64_t words);
    // How long ago `date` was, units spelt out in the interface language.
    static std::string relativeDateText(Date date, Date now);
    // The card's spoken label: the hero in plain digits, then the shortcut hint.
    static std::string pageAccessibilityLabel(LumoraModel& model, std::optional<std::int64_t> wordsThisWeek);

    // The folio's actions: the newest entry to the pasteboard; the model's transcript into the last target again.
    static void copyLastDictation(LumoraModel& model);
    static void reinsertLastDictation(LumoraModel& model);
};

} // namespace lumora
