/*
 * Turns the JSON text of a model folder's description into checked structs, or throws MLModelError
 * at the first fault. Text goes through parseDocument to readDescription, which builds lists with
 * readList and readFeature on top of small require helpers for names, types and shapes. Each
 * helper gets a `where` text that grows on the way down, so a message names the exact entry.
 * Checks on one entry run as it is read; checks across entries, such as total state size and
 * unique names, run once the lists are complete. The lookup methods work on the finished
 * description and throw nothing.
 */
#include "platform/coreml/MLModelDescription.hpp"

#include "platform/coreml/MLModelError.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <set>

namespace lumora::coreml {
namespace {

// Marked noreturn so callers can use a value right after the check that rejects its absence, as
// requireDataType does with `*type`.
[[noreturn]] void invalid(std::string const& what) { throw MLModelError(MLModelError::Kind::invalidDescription, what); }

// Far above any speech model's tensors, far below what a machine can give: a description past it is damaged or hostile.
constexpr std::int64_t maximumDeclaredBytes = std::int64_t(1) << 31;

// The bytes of a declared shape (an unknown size counts as 1), or none past the bound or on overflow.
std::optional<std::int64_t> declaredBytes(std::vector<std::int64_t> const& shape, MLMultiArrayDataType type)
{
    // With 4-byte elements, {-1, 80} counts as 4 * 1 * 80 = 320 bytes. A size of 0 also counts as
    // 1, so it cannot hide a huge size beside it. The bound is tested after every factor and is
    // itself still accepted.
    auto bytes = static_cast<std::int64_t>(elementSize(type));
    for (auto size : shape)
        if (__builtin_mul_overflow(bytes, std::max<std::int64_t>(size, 1), &bytes) || bytes > maximumDeclaredBytes)
            return std::nullopt;
    return bytes;
}

void requireSaneSize(std::vector<std::int64_t> const& shape, MLMultiArrayDataType type, std::string const& where)
{
    if (!declaredBytes(shape, type))
        invalid(where + ": its declared shape passes " + std::to_string(maximumDeclaredBytes) + " bytes");
}

std::string requireName(nlohmann::json const& entry, char const* key, std::string const& where)
{
    // The order of the tests matters: get on a value that is not a string throws the JSON
    // library's own exception, not MLModelError.
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_string() || found->get<std::string>().empty())
        invalid(where + ": \"" + key + "\" must be a non-empty text");
    return found->get<std::string>();
}

MLMultiArrayDataType requireDataType(nlohmann::json const& entry, std::string const& where)
{
    auto text = requireName(entry, "dataType", where);
    auto type = multiArrayDataType(std::string_view(text));
    if (!type)
        invalid(where + ": unknown data type \"" + text + "\"");
    return *type;
}

// `allowUnknown` only lowers the smallest accepted size from 0 to -1. An empty list is accepted
// and gives a shape of rank 0.
std::vector<std::int64_t> requireShape(nlohmann::json const& entry, std::string const& where, bool allowUnknown)
{
    auto found = entry.find("shape");
    if (found == entry.end() || !found->is_array())
        invalid(where + ": \"shape\" must be a list of sizes");
    std::vector<std::int64_t> shape;
    for (auto const& size : *found) {
        // A number written as 3.0 is a floating-point value to the JSON library, so it is refused
        // like any other non-integer.
        if (!size.is_number_integer() || size.get<std::int64_t>() < (allowUnknown ? -1 : 0))
            invalid(where + ": bad size " + size.dump() + " in \"shape\"");
        shape.push_back(size.get<std::int64_t>());
    }
    return shape;
}

// Reads the default shape first, because its rank and data type are what the enumerated shapes and
// ranges are checked against.
MLFeatureDescription readFeature(nlohmann::json const& entry, std::string const& where, bool isOutput)
{
    if (!entry.is_object())
        invalid(where + " must be an object");
    MLFeatureDescription feature;
    feature.name = requireName(entry, "name", where);
    // From here on messages carry the name as well as the position, for example: inputs[0]
    // "audio".
    auto const named = where + " \"" + feature.name + "\"";
    feature.dataType = requireDataType(entry, named);
    feature.shape = requireShape(entry, named, isOutput);
    requireSaneSize(feature.shape, feature.dataType, named);
    if (auto listed = entry.find("enumeratedShapes"); listed != entry.end()) {
        if (!listed->is_array())
            invalid(named + ": \"enumeratedShapes\" must be a list of shapes");
        for (auto const& shape : *listed) {
            // requireShape looks up a "shape" key, so the bare list is wrapped in an object to
            // reuse its checks. Unknown sizes are refused here even for an output.
            auto enumerated = requireShape(nlohmann::json { { "shape", shape } }, named + " enumerated shape", false);
            if (enumerated.size() != feature.shape.size())
                invalid(named + ": enumerated shape " + shape.dump() + " is not of rank "
                    + std::to_string(feature.shape.size()));
            requireSaneSize(enumerated, feature.dataType, named + " enumerated shape " + shape.dump());
            feature.enumeratedShapes.push_back(std::move(enumerated));
        }
    }
    auto range = entry.find("shapeRange");
    // Without ranges each dimension is pinned to its default: {1, 80} gives [1, 1] and [80, 80].
    // An unknown output size becomes [-1, -1], which allowsShape reads as no upper limit, so any
    // real size fits.
    if (range == entry.end()) {
        for (auto size : feature.shape)
            feature.shapeRange.emplace_back(size, size);
        return feature;
    }
    if (!range->is_array() || range->size() != feature.shape.size())
        invalid(named + ": \"shapeRange\" must give one [min, max] per dimension");
    for (std::size_t i = 0; i < range->size(); ++i) {
        auto const& bounds = (*range)[i];
        if (!bounds.is_array() || bounds.size() != 2 || !bounds[0].is_number_integer()
            || !bounds[1].is_number_integer())
            invalid(named + ": \"shapeRange\" entry " + bounds.dump() + " is not [min, max]");
        auto low = bounds[0].get<std::int64_t>();
        auto high = bounds[1].get<std::int64_t>();
        // [4, 4] pins a size and [1, -1] leaves it open above, while [5, 3] holds no size and is
        // refused.
        if (low < 0 || (high != -1 && high < low))
            invalid(named + ": \"shapeRange\" entry " + bounds.dump() + " is empty");
        feature.shapeRange.emplace_back(low, high);
    }
    // Needs both lists filled, since an enumerated default may lie outside the ranges. Outputs are
    // exempt: their -1 would fall below every lower end, which is at least 0.
    if (!isOutput && !feature.allowsShape(feature.shape))
        invalid(named + ": \"shape\" lies outside its \"shapeRange\"");
    return feature;
}

// `read` gets each element with its path, such as "outputs[2]", and its return type sets the type
// of the list. A missing optional list comes back empty; a list that is present but empty is
// accepted even when required.
template <typename Read>
auto readList(nlohmann::json const& document, char const* key, bool required, Read read)
{
    // The call inside decltype is never run; it only names the type that `read` returns.
    std::vector<decltype(read(nlohmann::json {}, std::string {}))> items;
    auto found = document.find(key);
    if (found == document.end()) {
        if (required)
            invalid(std::string("\"") + key + "\" is missing");
        return items;
    }
    if (!found->is_array())
        invalid(std::string("\"") + key + "\" must be a list");
    for (std::size_t i = 0; i < found->size(); ++i)
        items.push_back(read((*found)[i], std::string(key) + "[" + std::to_string(i) + "]"));
    return items;
}

} // namespace

// A whole-shape match wins before the ranges are tried. With ranges [1, 1] and [1, -1] and no
// enumerated shapes, {1, 3000} is allowed and {2, 3000} is not.
bool MLFeatureDescription::allowsShape(std::span<std::int64_t const> candidate) const
{
    for (auto const& shape : enumeratedShapes)
        if (std::ranges::equal(shape, candidate))
            return true;
    // Also keeps the loop below from indexing past the end of shapeRange.
    if (candidate.size() != shapeRange.size())
        return false;
    for (std::size_t i = 0; i < candidate.size(); ++i) {
        auto [low, high] = shapeRange[i];
        if (candidate[i] < low || (high != -1 && candidate[i] > high))
            return false;
    }
    return true;
}

// The pointer leads into `inputs`, so it holds only while this description lives and that list is
// unchanged. States are not searched, though they share the inputs' names space; an unknown name
// gives null.
MLFeatureDescription const* MLModelDescription::input(std::string_view name) const
{
    for (auto const& feature : inputs)
        if (feature.name == name)
            return &feature;
    return nullptr;
}

// Returns the first output of that name, under the same lifetime rule as input().
MLFeatureDescription const* MLModelDescription::output(std::string_view name) const
{
    for (auto const& feature : outputs)
        if (feature.name == name)
            return &feature;
    return nullptr;
}

namespace {

// `features` holds the inputs, outputs and metadata; `shared` the states and the int8 folding, which the functions of
// one folder have in common. For a folder of one model both are the whole document.
MLModelDescription readDescription(nlohmann::json const& features, nlohmann::json const& shared)
{
    MLModelDescription description;
    description.inputs = readList(features, "inputs", true,
        [](nlohmann::json const& entry, std::string const& where) { return readFeature(entry, where, false); });
    description.outputs = readList(features, "outputs", true,
        [](nlohmann::json const& entry, std::string const& where) { return readFeature(entry, where, true); });
    description.states = readList(shared, "states", false, [](nlohmann::json const& entry, std::string const& where) {
        if (!entry.is_object())
            invalid(where + " must be an object");
        MLStateDescription state;
        state.name = requireName(entry, "name", where);
        auto const named = where + " \"" + state.name + "\"";
        state.outputName = requireName(entry, "output", named);
        state.dataType = requireDataType(entry, named);
        // A state needs every size known, because its memory is made before any prediction could
        // reveal one.
        state.shape = requireShape(entry, named, false);
        requireSaneSize(state.shape, state.dataType, named);
        return state;
    });
    if (auto fold = shared.find("foldInt8Weights"); fold != shared.end()) {
        if (!fold->is_boolean())
            invalid("\"foldInt8Weights\" must be true or false");
        description.foldInt8Weights = fold->get<bool>();
    }
    // An absent "metadata" leaves the field without a value, whereas an empty object gives an
    // empty map, so callers can tell them apart.
    if (auto metadata = features.find("metadata"); metadata != features.end()) {
        if (!metadata->is_object())
            invalid("\"metadata\" must be an object");
        std::map<std::string, std::string> entries;
        for (auto const& [key, value] : metadata->items()) {
            if (!value.is_string())
                invalid("metadata \"" + key + "\" must be a string");
            entries.emplace(key, value.get<std::string>());
        }
        description.metadata = std::move(entries);
    }
    // readList insists only that the "outputs" list exists, so an empty one has to be caught here.
    if (description.outputs.empty())
        invalid("the model has no output");
    // Every state is allocated whole for each stream.
    std::int64_t stateBytes = 0;
    // Each state passed requireSaneSize when it was read, so declaredBytes has a value to
    // dereference. The sum still needs its own bound: two states of 1.5 GiB each pass alone but
    // reach 3 GiB together, over the 2 GiB limit.
    for (auto const& state : description.states)
        if (__builtin_add_overflow(stateBytes, *declaredBytes(state.shape, state.dataType), &stateBytes)
            || stateBytes > maximumDeclaredBytes)
            invalid("the states together pass " + std::to_string(maximumDeclaredBytes) + " bytes");
    // Inputs and states go into one set because a state is fed to the model as an input under its
    // own name. This also catches two states with the same name.
    std::set<std::string> names;
    for (auto const& feature : description.inputs)
        if (!names.insert(feature.name).second)
            invalid("input \"" + feature.name + "\" is listed twice");
    for (auto const& state : description.states)
        if (!names.insert(state.name).second)
            invalid("state \"" + state.name + "\" has the name of another input");
    return description;
}

nlohmann::json parseDocument(std::string_view json)
{
    // The last argument turns off the library's parse exceptions; bad text yields a discarded
    // value, so the caller sees MLModelError alone.
    auto document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        invalid("not a JSON object");
    return document;
}

} // namespace

MLModelDescription MLModelDescription::parse(std::string_view json)
{
    // "functions" is not consulted here, so a document that keeps its inputs only inside functions
    // fails with "inputs" missing.
    auto const document = parseDocument(json);
    return readDescription(document, document);
}

MLModelFunction parseModelFunction(std::string_view json, std::optional<std::string> const& functionName)
{
    auto const document = parseDocument(json);
    auto const functions = document.find("functions");
    if (functions == document.end()) {
        // A name given for a folder without functions is an error rather than ignored, so a caller
        // never gets another model than it asked for.
        if (functionName)
            invalid("the model has no functions, so none named \"" + *functionName + "\"");
        return { readDescription(document, document), "model.onnx" };
    }
    if (!functions->is_object() || functions->empty())
        invalid("\"functions\" must name at least one function");
    // Built before the name is checked because both errors below quote it, for example "decode,
    // encode".
    std::string listed;
    for (auto const& [name, entry] : functions->items())
        listed += (listed.empty() ? "" : ", ") + name;
    // There is no default, even when the folder has a single function.
    if (!functionName)
        invalid("the model has the functions " + listed + ": the configuration must name one");
    auto const entry = functions->find(*functionName);
    if (entry == functions->end())
        invalid("the model has no function \"" + *functionName + "\", only " + listed);
    auto const where = "function \"" + *functionName + "\"";
    if (!entry->is_object())
        invalid(where + " must be an object");
    MLModelFunction function;
    // readDescription does not know which function it reads, so its error is thrown again with the
    // function's name in front. context() is used because what() already starts with "invalid
    // model description: ", which would then appear twice.
    try {
        function.description = readDescription(*entry, document);
    } catch (MLModelError const& error) {
        invalid(where + ": " + error.context());
    }
    // Stays outside the try block: its message already begins with `where`.
    function.modelFile = requireName(*entry, "model", where);
    // A file of the folder itself: a description must not lead the runtime to a model elsewhere.
    if (function.modelFile.find('/') != std::string::npos || function.modelFile == "." || function.modelFile == "..")
        invalid(where + ": \"model\" must be a file name inside the model folder");
    return function;
}

} // namespace lumora::coreml
