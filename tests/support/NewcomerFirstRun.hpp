#pragma once

// A newcomer's first run in the main window's page, walked with real clicks and keys in headless Chromium: the page
// reached from the address the program printed, each step on with its primary button and every default kept, and a
// sign-up with an e-mail address and a password on the account step. Elements are found by their labels, texts and
// accessibility identifiers, as a person finds them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/ChromiumPipe.hpp"

namespace lumora::test {

// The primary button of the first run's step: the one whose hint says it goes on or finishes (French or English).
inline std::string const firstRunPrimaryButton
    = "[...document.querySelectorAll('[aria-description]')].find(e => ['Passe à l’étape suivante.', 'Goes to the next "
      "step.', 'Termine la configuration et ouvre Orvalin.', 'Finishes set-up and opens "
      "Orvalin.'].includes(e.getAttribute('aria-description')))";
// The first run is over: the workspace's sidebar (its home entry) is shown and no step is.
inline std::string const firstRunOver = "(" + firstRunPrimaryButton
    + ") === undefined && document.getElementById('sign-in-email') === null"
      " && /^(Accueil|Home)$/m.test(document.body.innerText)";

// The main window's page, from the address the program printed, through the window's link.
inline std::unique_ptr<ui::testing::BrowserPage> openMainWindow(
    std::string const& chromium, std::filesystem::path const& profile, std::string const& address)
{
    auto page = std::make_unique<ui::testing::BrowserPage>(chromium, profile.string(), address);
    page->setViewport(1180, 800);
    std::string const link = "[...document.querySelectorAll('a')].find(a => a.href.includes('surface=main-'))";
    EXPECT_TRUE(page->waitFor(link + " !== undefined", std::chrono::seconds(60)));
    page->evaluate("location.href = " + link + ".href");
    EXPECT_TRUE(page->ready());
    return page;
}

// Each step of the first run on from the one before with its primary button, until `reached` holds in the page.
inline void advanceFirstRunUntil(ui::testing::BrowserPage& page, std::string const& reached)
{
    std::string const counter = "(document.body.innerText.match(/\\d\\/\\d/) || [null])[0]";
    for (int step = 0; step < 8 && !page.waitFor(reached, std::chrono::milliseconds(200)); ++step) {
        ASSERT_TRUE(page.waitFor(counter + " !== null && (" + firstRunPrimaryButton + ") !== undefined"))
            << "step " << step << ": " << page.evaluate("document.body.innerText");
        auto const shown = page.evaluate(counter);
        page.clickOn(firstRunPrimaryButton, "the first run's primary button");
        ASSERT_TRUE(
            page.waitFor("(" + reached + ") || (" + counter + " !== null && " + counter + " !== " + shown.dump() + ")"))
            << "step " << step << " stays at " << shown << ": " << page.evaluate("document.body.innerText");
    }
    ASSERT_TRUE(page.waitFor(reached)) << reached << ": " << page.evaluate("document.body.innerText");
}

// Up to the account step and a sign-up there, with an e-mail address and a password.
inline void signUpInTheFirstRun(ui::testing::BrowserPage& page, std::string const& email, std::string const& password)
{
    advanceFirstRunUntil(page, "document.getElementById('sign-in-email') !== null");
    page.clickOn("[...document.querySelectorAll('button,[role=button],a')].find(e => /^(Créer un compte|Create an "
                 "account)$/.test(e.innerText.trim()))",
        "the switch to creating an account");
    ASSERT_TRUE(page.waitFor("document.body.innerText.includes('8 caractères minimum')"));
    page.clickAt("#sign-in-email");
    page.type(email);
    page.clickAt("#sign-in-password");
    page.type(password);
    page.pressKey("Enter", 13, 0, "\r");
    ASSERT_TRUE(page.waitFor(
        "document.body.innerText.includes(" + nlohmann::json(email).dump() + ")", std::chrono::seconds(60)))
        << "signed up, not: " << page.evaluate("document.body.innerText");
}

// Up to the account step, a sign-up there, and on to the workspace.
inline void walkFirstRunSigningUp(ui::testing::BrowserPage& page, std::string const& email, std::string const& password)
{
    signUpInTheFirstRun(page, email, password);
    if (!::testing::Test::HasFatalFailure())
        advanceFirstRunUntil(page, firstRunOver);
}

} // namespace lumora::test
