// Custom transforms with their global hot keys, and writing samples. Main actor only.
#include "app/LumoraModel.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/GlobalShortcutError.hpp"
#include "system/GlobalShortcutManager.hpp"
#include "text/WordDiff.hpp"

#include <algorithm>

namespace lumora {
namespace {

// This limit and the next are inclusive and count characters. The name limit also holds for the
// titles of writing samples.
constexpr std::size_t maximumNameCharacters = 100;
constexpr std::size_t maximumInstructionCharacters = 2000;
constexpr std::size_t maximumWritingSamples = 5;
// Both bounds are inclusive: samples of 50 and 500 words are accepted, 49 and 501 are refused.
constexpr std::size_t minimumSampleWords = 50;
constexpr std::size_t maximumSampleWords = 500;

// Needed after an addition or an edit, since either can break the order by name. A deletion keeps
// the order and does without it.
void sortTransforms(std::vector<CustomTransform>& transforms)
{
    library::sortIgnoringCase(
        transforms, [](CustomTransform const& transform) -> std::string_view { return transform.name; });
}

// The checks shared by addition and edit; the message to show, or nothing.
std::optional<std::string> refusal(std::string const& name, std::string const& instruction)
{
    // Callers pass trimmed values, so a name of nothing but spaces is refused here as empty.
    if (name.empty() || instruction.empty()) {
        return localizedText("transforms.custom.missingFields", uiLanguageCode());
    }
    if (library::characterCount(name) > maximumNameCharacters
        || library::characterCount(instruction) > maximumInstructionCharacters) {
        return localizedText("transforms.custom.tooLong", uiLanguageCode());
    }
    return std::nullopt;
}

void unregisterTransform(GlobalShortcutManager* manager, UUID const& id)
{
    if (manager) {
        manager->removeTransformShortcut(id);
    }
}

// Registers the shortcut for the transform; the error's description when the system refused it.
std::optional<std::string> registerTransform(GlobalShortcutManager* manager, GlobalShortcut const& shortcut, UUID id)
{
    // Without a manager nothing can be registered, so the caller gets the description of a failed
    // registration and stores the transform without a shortcut.
    if (!manager) {
        return std::string(GlobalShortcutError(GlobalShortcutError::Kind::registrationFailed).what());
    }
    try {
        manager->setTransformShortcut(shortcut, id);
        return std::nullopt;
    } catch (std::exception const& error) {
        return std::string(error.what());
    }
}

} // namespace

// Checks the fields before registering the shortcut, so that a refused transform leaves no hot key
// behind. A failed registration does not lose the transform: it is stored without its shortcut,
// and the failure is shown in place of the message that it was added.
void InsertionState::addCustomTransform(
    std::string name, std::string instruction, std::optional<GlobalShortcut> shortcut)
{
    model_.mainExecutor().assertCurrent();
    // The identifier is made first, because the hot key is registered under it.
    CustomTransform transform { UUID::random(), library::trimmed(name), library::trimmed(instruction), shortcut };
    if (auto message = refusal(transform.name, transform.instruction)) {
        model_.operationMessage = std::move(message);
        return;
    }
    std::optional<std::string> failure;
    if (shortcut) {
        failure = registerTransform(model_.shortcutManager(), *shortcut, transform.id);
        if (failure) {
            transform.shortcut = std::nullopt;
        }
    }
    // Changed and sorted on a copy, then stored with one assignment, so the library never holds
    // the unsorted list.
    auto transforms = *model_.library().customTransforms;
    transforms.push_back(std::move(transform));
    sortTransforms(transforms);
    model_.library().customTransforms = std::move(transforms);
    model_.library().saveLibrary();
    model_.operationMessage = failure ? std::move(failure) : localizedText("transforms.custom.added", uiLanguageCode());
}

// Works on a copy of the stored transform, so a refused edit leaves both the library and the hot
// key as they were. An unknown identifier is ignored without a message.
void InsertionState::updateCustomTransform(
    UUID id, std::string name, std::string instruction, std::optional<GlobalShortcut> shortcut)
{
    model_.mainExecutor().assertCurrent();
    auto transforms = *model_.library().customTransforms;
    auto const found = std::find_if(
        transforms.begin(), transforms.end(), [&](CustomTransform const& transform) { return transform.id == id; });
    if (found == transforms.end()) {
        return;
    }
    auto updated = *found;
    updated.name = library::trimmed(name);
    updated.instruction = library::trimmed(instruction);
    updated.shortcut = shortcut;
    if (auto message = refusal(updated.name, updated.instruction)) {
        model_.operationMessage = std::move(message);
        return;
    }
    std::optional<std::string> failure;
    if (shortcut) {
        failure = registerTransform(model_.shortcutManager(), *shortcut, id);
        if (failure) {
            // The manager put the previous combination back; the stored transform no longer names it.
            unregisterTransform(model_.shortcutManager(), id);
            updated.shortcut = std::nullopt;
        }
    } else {
        // An edit that takes the shortcut away must release the hot key too, or the old
        // combination would stay registered for this transform.
        unregisterTransform(model_.shortcutManager(), id);
    }
    *found = std::move(updated);
    // Only after the edited transform is written back: sorting moves the elements, and found could
    // then point at another one.
    sortTransforms(transforms);
    model_.library().customTransforms = std::move(transforms);
    model_.library().saveLibrary();
    model_.operationMessage
        = failure ? std::move(failure) : localizedText("transforms.custom.updated", uiLanguageCode());
}

// Releases the hot key along with the entry, so that no combination stays registered for a
// transform that is gone.
void InsertionState::deleteCustomTransform(UUID id)
{
    model_.mainExecutor().assertCurrent();
    unregisterTransform(model_.shortcutManager(), id);
    auto transforms = *model_.library().customTransforms;
    std::erase_if(transforms, [&](CustomTransform const& transform) { return transform.id == id; });
    model_.library().customTransforms = std::move(transforms);
    model_.library().saveLibrary();
    model_.operationMessage = localizedText("transforms.custom.deleted", uiLanguageCode());
}

// Brings the manager in line with the library in two passes: first the hot keys of unknown
// transforms go, then each stored transform is registered or cleared. In this order a combination
// held by a deleted transform is free before a stored one claims it.
void InsertionState::syncCustomTransformHotKeys()
{
    model_.mainExecutor().assertCurrent();
    if (!model_.shortcutManager()) {
        return;
    }
    auto const& transforms = *model_.library().customTransforms;
    for (auto const& id : model_.shortcutManager()->transformIdentifiers()) {
        bool const known = std::any_of(
            transforms.begin(), transforms.end(), [&](CustomTransform const& transform) { return transform.id == id; });
        if (!known) {
            model_.shortcutManager()->removeTransformShortcut(id);
        }
    }
    for (auto const& transform : transforms) {
        if (transform.shortcut) {
            // The returned description is not used: a refused combination shows no message here,
            // and the stored transform keeps its shortcut.
            registerTransform(model_.shortcutManager(), *transform.shortcut, transform.id);
        } else {
            model_.shortcutManager()->removeTransformShortcut(transform.id);
        }
    }
}

void InsertionState::addWritingSample(std::string title, std::string text)
{
    model_.mainExecutor().assertCurrent();
    // With five samples stored the next one is refused before its text is looked at.
    if (model_.library().writingSamples->size() >= maximumWritingSamples) {
        model_.operationMessage = localizedText("transforms.custom.sampleLimit", uiLanguageCode());
        return;
    }
    WritingSample sample { UUID::random(), library::trimmed(title), library::trimmed(text) };
    // Counted on the trimmed text, in the tokens WordDiff produces, so its idea of a word decides
    // whether a sample is long enough.
    auto const words = WordDiff::tokenize(sample.text).size();
    if (sample.title.empty() || library::characterCount(sample.title) > maximumNameCharacters
        || words < minimumSampleWords || words > maximumSampleWords) {
        model_.operationMessage = localizedText("transforms.custom.sampleInvalid", uiLanguageCode());
        return;
    }
    auto samples = *model_.library().writingSamples;
    samples.push_back(std::move(sample));
    model_.library().writingSamples = std::move(samples);
    model_.library().saveLibrary();
    model_.operationMessage = localizedText("transforms.custom.sampleAdded", uiLanguageCode());
}

// An unknown identifier leaves the list as it was; the library is saved either way.
void InsertionState::removeWritingSample(UUID id)
{
    model_.mainExecutor().assertCurrent();
    auto samples = *model_.library().writingSamples;
    std::erase_if(samples, [&](WritingSample const& sample) { return sample.id == id; });
    model_.library().writingSamples = std::move(samples);
    model_.library().saveLibrary();
}

} // namespace lumora
