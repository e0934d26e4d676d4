// Custom transforms with their global hot keys, and writing samples. Main actor only.
#include "app/LumoraModel.hpp"

#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/GlobalShortcutError.hpp"
#include "system/GlobalShortcutManager.hpp"
#include "text/WordDiff.hpp"

#include <algorithm>

namespace lumora {
namespace {

constexpr std::size_t maximumNameCharacters = 100;
constexpr std::size_t maximumInstructionCharacters = 2000;
constexpr std::size_t maximumWritingSamples = 5;
constexpr std::size_t minimumSampleWords = 50;
constexpr std::size_t maximumSampleWords = 500;

void sortTransforms(std::vector<CustomTransform>& transforms)
{
    library::sortIgnoringCase(
        transforms, [](CustomTransform const& transform) -> std::string_view { return transform.name; });
}

// The checks shared by addition and edit; the message to show, or nothing.
std::optional<std::string> refusal(std::string const& name, std::string const& instruction)
{
    if (name.empty() || instruction.empty()) {
        return "Indiquez un nom et une instruction.";
    }
    if (library::characterCount(name) > maximumNameCharacters
        || library::characterCount(instruction) > maximumInstructionCharacters) {
        return "Le nom ou l’instruction est trop long.";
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

void LumoraModel::addCustomTransform(std::string name, std::string instruction, std::optional<GlobalShortcut> shortcut)
{
    mainExecutor().assertCurrent();
    CustomTransform transform { UUID::random(), library::trimmed(name), library::trimmed(instruction), shortcut };
    if (auto message = refusal(transform.name, transform.instruction)) {
        operationMessage = std::move(message);
        return;
    }
    std::optional<std::string> failure;
    if (shortcut) {
        failure = registerTransform(shortcutManager_, *shortcut, transform.id);
        if (failure) {
            transform.shortcut = std::nullopt;
        }
    }
    auto transforms = *library().customTransforms;
    transforms.push_back(std::move(transform));
    sortTransforms(transforms);
    library().customTransforms = std::move(transforms);
    library().saveLibrary();
    operationMessage = failure ? std::move(failure) : std::string("Transformation personnalisée ajoutée.");
}

void LumoraModel::updateCustomTransform(
    UUID id, std::string name, std::string instruction, std::optional<GlobalShortcut> shortcut)
{
    mainExecutor().assertCurrent();
    auto transforms = *library().customTransforms;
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
        operationMessage = std::move(message);
        return;
    }
    std::optional<std::string> failure;
    if (shortcut) {
        failure = registerTransform(shortcutManager_, *shortcut, id);
        if (failure) {
            // The manager put the previous combination back; the stored transform no longer names it.
            unregisterTransform(shortcutManager_, id);
            updated.shortcut = std::nullopt;
        }
    } else {
        unregisterTransform(shortcutManager_, id);
    }
    *found = std::move(updated);
    sortTransforms(transforms);
    library().customTransforms = std::move(transforms);
    library().saveLibrary();
    operationMessage = failure ? std::move(failure) : std::string("Transformation personnalisée mise à jour.");
}

void LumoraModel::deleteCustomTransform(UUID id)
{
    mainExecutor().assertCurrent();
    unregisterTransform(shortcutManager_, id);
    auto transforms = *library().customTransforms;
    std::erase_if(transforms, [&](CustomTransform const& transform) { return transform.id == id; });
    library().customTransforms = std::move(transforms);
    library().saveLibrary();
    operationMessage = std::string("Transformation personnalisée supprimée.");
}

void LumoraModel::syncCustomTransformHotKeys()
{
    mainExecutor().assertCurrent();
    if (!shortcutManager_) {
        return;
    }
    auto const& transforms = *library().customTransforms;
    for (auto const& id : shortcutManager_->transformIdentifiers()) {
        bool const known = std::any_of(
            transforms.begin(), transforms.end(), [&](CustomTransform const& transform) { return transform.id == id; });
        if (!known) {
            shortcutManager_->removeTransformShortcut(id);
        }
    }
    for (auto const& transform : transforms) {
        if (transform.shortcut) {
            registerTransform(shortcutManager_, *transform.shortcut, transform.id);
        } else {
            shortcutManager_->removeTransformShortcut(transform.id);
        }
    }
}

void LumoraModel::addWritingSample(std::string title, std::string text)
{
    mainExecutor().assertCurrent();
    if (library().writingSamples->size() >= maximumWritingSamples) {
        operationMessage = std::string("Vous pouvez enregistrer jusqu’à 5 échantillons.");
        return;
    }
    WritingSample sample { UUID::random(), library::trimmed(title), library::trimmed(text) };
    auto const words = WordDiff::tokenize(sample.text).size();
    if (sample.title.empty() || library::characterCount(sample.title) > maximumNameCharacters
        || words < minimumSampleWords || words > maximumSampleWords) {
        operationMessage = std::string("Ajoutez un titre et un texte de 50 à 500 mots.");
        return;
    }
    auto samples = *library().writingSamples;
    samples.push_back(std::move(sample));
    library().writingSamples = std::move(samples);
    library().saveLibrary();
    operationMessage = std::string("Échantillon d’écriture ajouté.");
}

} // namespace lumora
