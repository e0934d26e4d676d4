/*
 * Sets up the Team page for its tests: a signed-in model, a peer that plays the backend, a graph
 * of the page and an inspector on it. The constructor replaces the model of the base fixture and
 * must finish the account before the graph is made. Tests then change the role or the category,
 * act through the inspector and use the helpers to see what is shown and which requests reached
 * the peer.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"
#include "platform/appkit/FilePanels.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/pages/team/TeamPage.hpp"

namespace lumora::test {

// The membership set by the fixture covers A alone; B is a second, different id for tests that
// need one.
inline constexpr char const* teamWorkspaceA = "AAAAAAAA-0000-4000-8000-000000000001";
inline constexpr char const* teamWorkspaceB = "BBBBBBBB-0000-4000-8000-000000000002";

// `text` must be a valid UUID, as the parsed result is used without a check.
inline UUID teamUUID(std::string const& text) { return *UUID::parse(text); }

// The Team page over a signed-in model whose backend is the loopback peer, with a private pasteboard and scripted
// save panels, in workspace A with the role a test gives.
class TeamPageTest : public AccountModelTest {
protected:
    TeamPageTest()
    {
        LumoraModel::Services services { peers.defaults, executor, [] { return false; } };
        services.pasteboard = &pasteboard;
        services.filePanels = &panels;
        // Copied now, because the next line destroys the model that holds the original.
        auto accountServices = std::make_shared<AccountServices>(*model->account().accountServices());
        model = std::make_unique<LumoraModel>(services, nullptr, nullptr, LocalUsageStore(peers.defaults), nullptr);
        model->account().attachAccountServices(std::move(accountServices));
        model->account().backendURL = peers.backend.baseURL();
        // The stored session and the peer must agree on the access token, which the next line
        // registers.
        storeSession({ "access-backend-secret", "r-secret", "ana@orvalin.test" });
        peers.backend.acceptToken("access-backend-secret");
        model->account().accountEmail = std::string("ana@orvalin.test");
        model->account().selectedWorkspaceID = teamUUID(teamWorkspaceA);
        setRole("owner");
        // Taken only after the model was replaced, since it keeps the raw address.
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
        graph = std::make_unique<ui::ViewGraph>(
            ui::View(ProductPages::Team {})
                .environmentObject(shared)
                .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&peers.defaults)));
        ui = std::make_unique<ui::Inspector>(*graph, ui::Size { 1100, 4000 });
    }

    ~TeamPageTest() override
    {
        // The inspector refers to the graph and the graph shows the model, so they go in that
        // order, while the model of the base class is still alive.
        ui.reset();
        graph.reset();
    }

    void setRole(std::string const& role)
    {
        // Replaces the whole list, so a second call changes the role in A and adds no membership.
        model->account().memberships = std::vector<WorkspaceMembership> {
            { role, teamUUID(teamWorkspaceA), { teamUUID(teamWorkspaceA), "Espace A" } },
        };
    }

    // Chooses the category through the stored setting, in the same defaults the page gets from its
    // environment.
    void showCategory(char const* raw) { peers.defaults.set("ui.team.category", std::string(raw)); }

    bool shows(std::string const& id)
    {
        return ui->exists([&](ui::Node const& n) { return n.id == id; });
    }

    // The node of `id` inside the row whose id is `row`.
    ui::NodeRef inRow(std::string const& row, std::string const& id)
    {
        // A row appears in the identity of the nodes inside it as "#" and its id, which tells
        // apart nodes that share an id across rows.
        auto found = ui->first(
            [&](ui::Node const& n) { return n.id == id && n.identity.find("#" + row) != std::string::npos; });
        EXPECT_TRUE(found.has_value()) << row << " " << id;
        // The test has already failed if nothing was found; the lookup by id alone avoids
        // dereferencing an empty result.
        return found ? *found : ui->byId(id);
    }
    bool rowHas(std::string const& row, std::string const& id)
    {
        return ui->exists(
            [&](ui::Node const& n) { return n.id == id && n.identity.find("#" + row) != std::string::npos; });
    }

    std::size_t requestCount(std::string const& method, std::string const& path)
    {
        std::size_t count = 0;
        for (auto const& request : requestsTo(peers.backend, path))
            count += request.method == method ? 1 : 0;
        return count;
    }
    // Each match overwrites the one before, so the last one listed wins. With no match the result
    // is a null JSON value.
    nlohmann::json lastBody(std::string const& method, std::string const& path)
    {
        nlohmann::json body;
        for (auto const& request : requestsTo(peers.backend, path)) {
            if (request.method == method)
                body = nlohmann::json::parse(request.body);
        }
        return body;
    }

    bool sheetShown()
    {
        return ui->exists([](ui::Node const& n) { return n.kind == ui::NodeKind::sheet; });
    }

    appkit::Pasteboard pasteboard;
    appkit::ScriptedFilePanels panels;
    std::shared_ptr<LumoraModel> shared;
    std::unique_ptr<ui::ViewGraph> graph;
    std::unique_ptr<ui::Inspector> ui;
};

} // namespace lumora::test
