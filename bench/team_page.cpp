// The Team page of an owner over 1,000 members and 90 days of usage: what one key typed into a member's cost-centre
// field costs (the field's text kept by the page, the rows in view, layout and patch), and what flipping a policy
// switch costs until the switches show the kept policy, in main-thread CPU time, with the bytes sent; then the members
// and the administration categories drawn whole for 2,000 members beside 1,000, timed in turn. No backend answers:
// the flip's request fails at once, and the answer is published by hand, so only the page's side is measured.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "PageBench.hpp"
#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "ui/pages/team/TeamPage.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kWindow { 1100, 800 };
constexpr char const* kWorkspace = "AAAAAAAA-0000-4000-8000-000000000001";

UUID memberID(int index) { return *UUID::parse(fmt::format("{:08X}-1111-4111-8111-111111111111", index)); }

struct TeamPageBench : bench::PageBench {
    TeamPageBench(int members, char const* category)
    {
        LanguageOverrideBox::shared().setStored("fr");
        defaults.set("ui.team.category", std::string(category));
        auto& account = model->account();
        account.accountEmail = std::string("membre-7@orvalin.test");
        account.memberships = std::vector<WorkspaceMembership> {
            { "owner", *UUID::parse(kWorkspace), { *UUID::parse(kWorkspace), "Orvalin" } },
        };
        account.selectedWorkspaceID = *UUID::parse(kWorkspace);
        std::vector<TeamMember> list;
        TeamUsageSummary usage;
        usage.periodDays = 90;
        usage.memberCount = members;
        for (int i = 0; i < members; ++i) {
            TeamMember member;
            member.userID = memberID(i);
            member.role = i == 0 ? "owner" : "member";
            member.costCenter = "Centre " + std::to_string(i % 40);
            member.profiles = TeamMember::Profile { "membre-" + std::to_string(i) + "@orvalin.test" };
            list.push_back(std::move(member));
            TeamUsageSummary::Member figures;
            figures.userID = memberID(i);
            figures.email = "membre-" + std::to_string(i) + "@orvalin.test";
            figures.dictations = (i * 37) % 500;
            figures.durationMilliseconds = figures.dictations * 45'000;
            usage.members.push_back(std::move(figures));
            usage.dictationCount += usage.members.back().dictations;
        }
        for (int day = 0; day < 90; ++day)
            usage.days.push_back({ fmt::format("2024-{:02}-{:02}", 1 + day / 30, 1 + day % 28), day % 25, 0, 0 });
        usage.activeMemberCount = members / 2;
        account.teamMembers = std::move(list);
        account.teamUsage = std::move(usage);
        show(page(), kWindow);
    }

    ui::View page()
    {
        return ui::View(ProductPages::Team {})
            .environmentObject(shared)
            .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&defaults));
    }
    ui::HtmlPatcher::Update patched()
    {
        graph.update(kWindow);
        return patcher.update(graph.root());
    }
    std::string renderWhole()
    {
        graph.setRoot(page());
        return ui::renderHtml(graph.update(kWindow));
    }
};

std::size_t bytesOf(ui::HtmlPatcher::Update const& update) { return update.markup.size(); }

void BM_TeamCostCentreKeystroke(benchmark::State& state)
{
    TeamPageBench bench(1000, "members");
    ui::Inspector inspector(bench.graph, kWindow);
    auto const field
        = inspector.all([](ui::Node const& n) { return n.id == "cost-center" && n.kind == ui::NodeKind::textField; })
              .front();
    std::string typed = "Centre 1";
    std::size_t bytes = 0, targets = 0;
    for (auto _ : state) {
        typed = typed.size() > 40 ? std::string("C") : typed + "x";
        auto const start = bench::threadCpuSeconds();
        field.type(typed);
        auto const update = bench.patched();
        state.SetIterationTime(bench::threadCpuSeconds() - start);
        bytes = bytesOf(update);
        targets = update.targets.size();
    }
    state.counters["bytesSent"] = static_cast<double>(bytes);
    state.counters["patchedSubtrees"] = static_cast<double>(targets);
}
BENCHMARK(BM_TeamCostCentreKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TeamPolicySwitchFlip(benchmark::State& state)
{
    TeamPageBench bench(1000, "administration");
    ui::Inspector inspector(bench.graph, kWindow);
    std::size_t bytes = 0, targets = 0;
    for (auto _ : state) {
        auto const start = bench::threadCpuSeconds();
        auto flipped = *bench.model->account().teamPolicy;
        inspector.byLabel("Désactiver le partage des notes").press();
        bench.executor.runUntilIdle(); // the request is refused at once: no backend here
        flipped.disableNoteSharing = !flipped.disableNoteSharing;
        bench.model->account().teamPolicy = flipped; // the policy the backend would keep
        auto const update = bench.patched();
        state.SetIterationTime(bench::threadCpuSeconds() - start);
        bytes = bytesOf(update);
        targets = update.targets.size();
    }
    state.counters["bytesSent"] = static_cast<double>(bytes);
    state.counters["patchedSubtrees"] = static_cast<double>(targets);
}
BENCHMARK(BM_TeamPolicySwitchFlip)->UseManualTime()->Unit(benchmark::kMillisecond);

// The category drawn whole for 2,000 members, beside 1,000: "share" is the ratio of their CPU times.
void categoryAtTwiceTheMembers(benchmark::State& state, char const* category)
{
    TeamPageBench twice(2000, category), once(1000, category);
    bench::measureShare(
        state, [&] { benchmark::DoNotOptimize(twice.renderWhole()); },
        [&] { benchmark::DoNotOptimize(once.renderWhole()); });
}

void BM_TeamMembersAt2000Beside1000(benchmark::State& state) { categoryAtTwiceTheMembers(state, "members"); }
BENCHMARK(BM_TeamMembersAt2000Beside1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TeamUsageAt2000Beside1000(benchmark::State& state) { categoryAtTwiceTheMembers(state, "administration"); }
BENCHMARK(BM_TeamUsageAt2000Beside1000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
