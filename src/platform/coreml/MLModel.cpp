// The one translation unit that speaks to the model runtime's C API.
#include "platform/coreml/MLModel.hpp"

#include "platform/bundle/ApplicationBundle.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "runtime/Errors.hpp"

#include <dlfcn.h>
#include <onnxruntime_c_api.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lumora::coreml {
namespace {

// The runtime's build reports usage to its vendor from a thread of its own, keeps a device identifier and a store of
// events in the home folder, and leaves that thread running while the process exits (it reads freed memory then).
// Speech stays on this machine: the runtime is told, before any thread exists, never to start it.
[[maybe_unused]] bool const runtimeTelemetryOff = [] {
    // The last argument replaces a value already present in the environment.
    setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    return true;
}();

// The runtime's library beside the executable, loaded at the first use and kept for the process.
OrtApiBase const& apiBase()
{
    // If the initializer throws, the static stays uninitialized and the next call tries the load
    // again, so a restored library is picked up without a restart.
    static OrtApiBase const* const base = [] {
        auto const& bundle = ApplicationBundle::current();
        auto const path = bundle.libraryFolder() / "libonnxruntime.so.1";
        // RTLD_NOW resolves the library's symbols here, so an incomplete one fails at once with a
        // reason and not in the middle of a prediction. RTLD_LOCAL keeps its symbols out of the
        // lookups of libraries loaded later.
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            // dlerror clears the message as it returns it, so it is read once and kept.
            char const* reason = dlerror();
            throw MLModelError(MLModelError::Kind::predictionFailed,
                "the model runtime " + path.string() + " cannot be loaded (" + (reason ? reason : "unknown")
                    + "); restore it with: " + bundle.restoreCommand());
        }
        using Entry = OrtApiBase const* (*)();
        auto const entry = reinterpret_cast<Entry>(dlsym(library, "OrtGetApiBase"));
        if (entry == nullptr)
            throw MLModelError(MLModelError::Kind::predictionFailed,
                "the model runtime " + path.string()
                    + " has no OrtGetApiBase; restore it with: " + bundle.restoreCommand());
        return entry();
    }();
    return *base;
}

OrtApi const& api()
{
    static OrtApi const* const instance = [] {
        // The function table must be the one for the headers this code is compiled with; a runtime
        // too old for that version answers null.
        auto const* found = apiBase().GetApi(ORT_API_VERSION);
        if (found == nullptr)
            throw MLModelError(MLModelError::Kind::predictionFailed,
                "the installed runtime does not offer API version " + std::to_string(ORT_API_VERSION));
        return found;
    }();
    return *instance;
}

// Turns a status of the C API into an exception; null means success. The message belongs to the
// status, so it is copied before the status is released. `step` says what was being done and opens
// the error text.
void check(OrtStatus* status, std::string const& step)
{
    if (status == nullptr)
        return;
    std::string message = api().GetErrorMessage(status);
    api().ReleaseStatus(status);
    throw MLModelError(MLModelError::Kind::predictionFailed, step + ": " + message);
}

// Made once and kept for the process: the runtime's environment must outlive every session.
OrtEnv* environment()
{
    static OrtEnv* const env = [] {
        OrtEnv* made = nullptr;
        check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "lumora", &made), "creating the runtime environment");
        return made;
    }();
    return env;
}

OrtMemoryInfo const* cpuMemory()
{
    // Describes where the buffers wrapped as tensors live. One description serves every such
    // tensor, so it is made once, like the environment.
    static OrtMemoryInfo* const info = [] {
        OrtMemoryInfo* made = nullptr;
        check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &made), "describing CPU memory");
        return made;
    }();
    return info;
}

// These deleters let a handle be released when a later check() throws, so the functions below need
// no clean-up paths of their own.
struct ValueRelease {
    void operator()(OrtValue* value) const { api().ReleaseValue(value); }
};
using Value = std::unique_ptr<OrtValue, ValueRelease>;

struct RunOptionsRelease {
    void operator()(OrtRunOptions* options) const { api().ReleaseRunOptions(options); }
};

struct SessionOptionsRelease {
    void operator()(OrtSessionOptions* options) const { api().ReleaseSessionOptions(options); }
};

struct TypeInfoRelease {
    void operator()(OrtTypeInfo* info) const { api().ReleaseTypeInfo(info); }
};

struct ShapeInfoRelease {
    void operator()(OrtTensorTypeAndShapeInfo* info) const { api().ReleaseTensorTypeAndShapeInfo(info); }
};

ONNXTensorElementDataType elementType(MLMultiArrayDataType type)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a data type is added.
    switch (type) {
    case MLMultiArrayDataType::float16:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16;
    case MLMultiArrayDataType::float32:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    case MLMultiArrayDataType::float64:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE;
    case MLMultiArrayDataType::int32:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
    }
    return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
}

std::string shapeText(std::span<std::int64_t const> shape)
{
    std::string text = "[";
    // A shape of 1 by 80 reads "[1, 80]"; a scalar's empty shape reads "[]".
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

std::string readFile(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw MLModelError(MLModelError::Kind::io, "cannot open " + path.string());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// For values that do not fit the description. The featureType kind lets a caller tell them from
// failures of the runtime, which check() reports as predictionFailed.
[[noreturn]] void mismatch(std::string const& what) { throw MLModelError(MLModelError::Kind::featureType, what); }

} // namespace

// Owns the runtime's session together with the feature types read from it. load() creates this
// object first and has the runtime fill in the handle, so any later failure releases the session;
// the handle is still null if creation itself failed.
struct MLModel::Session {
    OrtSession* session = nullptr;
    ~Session()
    {
        if (session)
            api().ReleaseSession(session);
    }

    // The runtime's element type of each of its inputs and outputs, by name.
    std::map<std::string, ONNXTensorElementDataType> inputTypes;
    std::map<std::string, ONNXTensorElementDataType> outputTypes;
};

namespace {

// Reads names and element types from the loaded session, of the outputs or of the inputs. A
// feature that is not a tensor is kept with the undefined type, so that matchDescription refuses
// it if the description names it.
std::map<std::string, ONNXTensorElementDataType> listFeatures(OrtSession* session, bool outputs)
{
    OrtAllocator* allocator = nullptr;
    check(api().GetAllocatorWithDefaultOptions(&allocator), "getting the default allocator");
    std::size_t count = 0;
    check(outputs ? api().SessionGetOutputCount(session, &count) : api().SessionGetInputCount(session, &count),
        "counting the model's features");
    std::map<std::string, ONNXTensorElementDataType> features;
    for (std::size_t i = 0; i < count; ++i) {
        char* rawName = nullptr;
        check(outputs ? api().SessionGetOutputName(session, i, allocator, &rawName)
                      : api().SessionGetInputName(session, i, allocator, &rawName),
            "reading a feature name");
        // The runtime allocated the name, so it is copied and then given back to the same
        // allocator.
        std::string name(rawName);
        check(api().AllocatorFree(allocator, rawName), "freeing a feature name");
        OrtTypeInfo* rawInfo = nullptr;
        check(outputs ? api().SessionGetOutputTypeInfo(session, i, &rawInfo)
                      : api().SessionGetInputTypeInfo(session, i, &rawInfo),
            "reading the type of " + name);
        std::unique_ptr<OrtTypeInfo, TypeInfoRelease> info(rawInfo);
        // Points into `info` and must not be released by itself; it stays null when the feature is
        // not a tensor.
        OrtTensorTypeAndShapeInfo const* tensor = nullptr;
        check(api().CastTypeInfoToTensorInfo(info.get(), &tensor), "reading the type of " + name);
        auto type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
        if (tensor)
            check(api().GetTensorElementType(tensor, &type), "reading the element type of " + name);
        features.emplace(std::move(name), type);
    }
    return features;
}

// The description must name exactly the model's inputs (its features and states) and only outputs it has, with the
// same element types.
void matchDescription(MLModelDescription const& description,
    std::map<std::string, ONNXTensorElementDataType> const& inputs,
    std::map<std::string, ONNXTensorElementDataType> const& outputs)
{
    auto const fail = [](std::string const& what) { throw MLModelError(MLModelError::Kind::invalidDescription, what); };
    auto const expect = [&](std::map<std::string, ONNXTensorElementDataType> const& features, std::string const& name,
                            MLMultiArrayDataType type, char const* kind) {
        auto found = features.find(name);
        if (found == features.end())
            fail(std::string("the model has no ") + kind + " \"" + name + "\"");
        if (found->second != elementType(type))
            fail(std::string(kind) + " \"" + name + "\" is not of type " + std::string(coreml::name(type)));
    };
    // Collects the inputs covered by features and states for the reverse check at the end. A run
    // must feed the model's inputs, so an input nobody described is refused at load and not at the
    // first prediction. Outputs need no such check, because an undescribed one is simply not
    // requested.
    std::set<std::string> described;
    for (auto const& feature : description.inputs) {
        expect(inputs, feature.name, feature.dataType, "input");
        described.insert(feature.name);
    }
    // A state is both an input and an output of the model, under two names but with one data type.
    for (auto const& state : description.states) {
        expect(inputs, state.name, state.dataType, "input");
        expect(outputs, state.outputName, state.dataType, "output");
        described.insert(state.name);
    }
    for (auto const& feature : description.outputs)
        expect(outputs, feature.name, feature.dataType, "output");
    for (auto const& [name, type] : inputs)
        if (!described.contains(name))
            fail("the model's input \"" + name + "\" is not described");
}

// Returns options the caller must release. Until the last line a unique_ptr holds them, so a
// failing setting does not leak them.
OrtSessionOptions* sessionOptions(MLModelConfiguration const& configuration, MLModelDescription const& description)
{
    OrtSessionOptions* raw = nullptr;
    check(api().CreateSessionOptions(&raw), "creating session options");
    std::unique_ptr<OrtSessionOptions, SessionOptionsRelease> options(raw);
    // Zero would leave the number of threads to the runtime, so anything below 1 is raised to 1.
    check(api().SetIntraOpNumThreads(options.get(), std::max(configuration.threadCount, 1)), "setting threads");
    // Operators run one after another, so a single thread between them is enough; the parallel
    // work happens inside an operator, on the threads set above.
    check(api().SetInterOpNumThreads(options.get(), 1), "setting threads");
    check(api().SetSessionExecutionMode(options.get(), ORT_SEQUENTIAL), "setting the execution mode");
    check(api().SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_ALL), "setting the optimisation level");
    // Spinning threads wait for work in a busy loop, which starts the next operator sooner but
    // uses processor time while idle.
    char const* spinning = configuration.allowSpinning ? "1" : "0";
    check(api().AddSessionConfigEntry(options.get(), "session.intra_op.allow_spinning", spinning), "setting spinning");
    check(api().AddSessionConfigEntry(options.get(), "session.inter_op.allow_spinning", spinning), "setting spinning");
    // Without quantised-graph handling, the weights' DequantizeLinear nodes fold into float constants at load.
    if (description.foldInt8Weights)
        check(api().AddSessionConfigEntry(options.get(), "session.disable_quant_qdq", "1"), "folding int8 weights");
    return options.release();
}

} // namespace

MLModel::MLModel(MLModelDescription description, MLModelConfiguration configuration, std::unique_ptr<Session> session)
    : description_(std::move(description))
    , configuration_(configuration)
    , session_(std::move(session))
{
}

MLModel::~MLModel() = default;

// The description comes first because it names the model file and decides on the folding of int8
// weights, which must be set before the session exists. The session's real features are then
// compared with the description, so prediction() can rely on the names and types it passes.
std::shared_ptr<MLModel> MLModel::load(
    std::filesystem::path const& compiledModelFolder, MLModelConfiguration const& configuration)
{
    std::error_code error;
    // With an error_code the file system calls do not throw, so a path that cannot be examined is
    // reported as missing, through MLModelError like the other failures.
    if (!std::filesystem::is_directory(compiledModelFolder, error))
        throw MLModelError(MLModelError::Kind::io, "no compiled model folder at " + compiledModelFolder.string());
    auto const descriptionPath = compiledModelFolder / "coremldata.bin";
    if (!std::filesystem::is_regular_file(descriptionPath, error))
        throw MLModelError(MLModelError::Kind::io, "no coremldata.bin in " + compiledModelFolder.string());
    auto function = parseModelFunction(readFile(descriptionPath), configuration.functionName);
    auto const modelPath = compiledModelFolder / function.modelFile;
    if (!std::filesystem::is_regular_file(modelPath, error))
        throw MLModelError(MLModelError::Kind::io, "no " + function.modelFile + " in " + compiledModelFolder.string());
    auto description = std::move(function.description);

    std::unique_ptr<OrtSessionOptions, SessionOptionsRelease> options(sessionOptions(configuration, description));
    auto session = std::make_unique<Session>();
    check(api().CreateSession(environment(), modelPath.c_str(), options.get(), &session->session),
        "loading " + modelPath.string());
    session->inputTypes = listFeatures(session->session, false);
    session->outputTypes = listFeatures(session->session, true);
    matchDescription(description, session->inputTypes, session->outputTypes);
    // The constructor is private, hence the explicit new. The model must be owned by a shared_ptr,
    // because predictionAsync calls shared_from_this.
    return std::shared_ptr<MLModel>(new MLModel(std::move(description), configuration, std::move(session)));
}

// Makes a model without a session. prediction() hands over to the script before it looks at the
// session or validates anything, so the script sees the input and options as the caller gave them.
std::shared_ptr<MLModel> MLModel::scriptedForTesting(MLModelDescription description, ScriptedPrediction predict)
{
    std::shared_ptr<MLModel> model(new MLModel(std::move(description), {}, nullptr));
    model->scripted_ = std::move(predict);
    return model;
}

// Each call allocates separate arrays in the described shapes, so several sequences can use one
// model, each with its own state.
std::shared_ptr<MLState> MLModel::makeState() const
{
    std::map<std::string, std::shared_ptr<MLMultiArray>> buffers;
    for (auto const& state : description_.states)
        buffers.emplace(state.name, MLMultiArray::make(state.shape, state.dataType));
    return std::make_shared<MLState>(std::move(buffers));
}

namespace {

// One tensor handed to the runtime: over the array's own memory when it is contiguous, else over a packed copy.
struct InputTensor {
    // Points into `packed` or into the array's own memory, so that memory must stay in place while
    // the tensor is in use. Moving the struct is allowed: a moved vector keeps its heap block, so
    // the address survives when the list of tensors grows.
    Value value;
    std::vector<std::byte> packed;
};

// The runtime receives a plain address and a shape without strides, so elements that are not
// densely laid out are first copied in order. The tensor does not own the memory; the caller keeps
// the array alive.
InputTensor makeInput(MLMultiArray const& array)
{
    InputTensor input;
    auto const bytes = static_cast<std::size_t>(array.count()) * elementSize(array.dataType());
    void* data = array.dataPointer();
    if (!array.isContiguous() || data == nullptr) {
        // At least one byte is reserved, so that an array without elements still has an address to
        // pass; the size given to the runtime stays 0.
        input.packed.resize(std::max<std::size_t>(bytes, 1));
        array.copyToContiguous(input.packed.data());
        data = input.packed.data();
    }
    OrtValue* raw = nullptr;
    check(api().CreateTensorWithDataAsOrtValue(cpuMemory(), data, bytes, array.shape().data(), array.shape().size(),
              elementType(array.dataType()), &raw),
        "wrapping an input");
    input.value.reset(raw);
    return input;
}

// By value: a provider may make the feature value on request, and the array must outlive it.
std::shared_ptr<MLMultiArray> requireInput(MLFeatureProvider const& input, MLFeatureDescription const& feature)
{
    auto const value = input.featureValue(feature.name);
    auto array = value ? value->multiArrayValue() : nullptr;
    if (!array)
        mismatch("input \"" + feature.name + "\" is missing or not a multi-array");
    if (array->dataType() != feature.dataType)
        mismatch("input \"" + feature.name + "\" is " + std::string(name(array->dataType())) + ", not "
            + std::string(name(feature.dataType)));
    if (!feature.allowsShape(array->shape()))
        mismatch("input \"" + feature.name + "\" has the shape " + shapeText(array->shape())
            + ", outside the model's range");
    // The provider may drop its value later: the map below keeps the array alive through the run.
    return array;
}

// Reads the shape the runtime really produced. The rank is asked first, to size the vector that
// receives the dimensions; a scalar has rank 0 and gives an empty shape.
std::vector<std::int64_t> tensorShape(OrtValue const* value)
{
    OrtTensorTypeAndShapeInfo* raw = nullptr;
    check(api().GetTensorTypeAndShape(value, &raw), "reading an output shape");
    std::unique_ptr<OrtTensorTypeAndShapeInfo, ShapeInfoRelease> info(raw);
    std::size_t rank = 0;
    check(api().GetDimensionsCount(info.get(), &rank), "reading an output shape");
    std::vector<std::int64_t> shape(rank);
    check(api().GetDimensions(info.get(), shape.data(), rank), "reading an output shape");
    return shape;
}

} // namespace

// Works in stages: check and wrap the inputs and states, run, check the output shapes, then update
// the states and build the results. A failure before the last stage leaves the output backings and
// the states' current contents unwritten. New checks that can refuse a run therefore belong before
// the first write.
std::shared_ptr<MLFeatureProvider> MLModel::prediction(
    MLFeatureProvider const& input, MLPredictionOptions const& options, MLState* state, std::stop_token stopToken) const
{
    // A scripted model has no session, so this must come before anything that uses one.
    if (scripted_)
        return scripted_(input, options, stopToken);
    // Name and data type are checked before the run, so a wrong backing costs no computation. The
    // shape has to wait, since an output's real shape is known only afterwards.
    for (auto const& [name, backing] : options.outputBackings) {
        auto const* feature = description_.output(name);
        if (!feature)
            mismatch("output backing \"" + name + "\" names no output of the model");
        if (!backing || backing->dataType() != feature->dataType)
            mismatch("output backing \"" + name + "\" is not a " + std::string(coreml::name(feature->dataType))
                + " multi-array");
    }
    if (!description_.states.empty() && state == nullptr)
        mismatch("the model keeps states and needs an MLState");

    // Keeps the arrays alive until the run is over, because the tensors may point straight into
    // their memory.
    std::vector<std::shared_ptr<MLMultiArray>> held;
    std::vector<InputTensor> tensors;
    std::vector<char const*> inputNames;
    // Names and tensors are matched by index, so both lists grow together: first the described
    // inputs, then the states. The outputs follow the same order; with two outputs and one state,
    // the state's output is at index 2. The code after the run relies on this.
    for (auto const& feature : description_.inputs) {
        held.push_back(requireInput(input, feature));
        tensors.push_back(makeInput(*held.back()));
        inputNames.push_back(feature.name.c_str());
    }
    std::vector<char const*> outputNames;
    for (auto const& feature : description_.outputs)
        outputNames.push_back(feature.name.c_str());
    for (auto const& described : description_.states) {
        // Recognises a state by its name, shape and data type, so one made for a model with other
        // buffers is refused before the runtime sees its memory.
        auto buffer = state->buffer(described.name);
        if (!buffer || buffer->shape() != described.shape || buffer->dataType() != described.dataType)
            mismatch("state \"" + described.name + "\" does not belong to this model");
        held.push_back(buffer);
        tensors.push_back(makeInput(*buffer));
        // The runtime gets bare pointers to the names; they stay valid because the strings live in
        // the model's description, which this const method does not change.
        inputNames.push_back(described.name.c_str());
        outputNames.push_back(described.outputName.c_str());
    }
    std::vector<OrtValue const*> inputValues;
    for (auto const& tensor : tensors)
        inputValues.push_back(tensor.value.get());

    OrtRunOptions* rawRunOptions = nullptr;
    check(api().CreateRunOptions(&rawRunOptions), "creating run options");
    std::unique_ptr<OrtRunOptions, RunOptionsRelease> runOptions(rawRunOptions);
    // A null entry asks the runtime to allocate that output; a tensor placed here beforehand is
    // written in place.
    std::vector<OrtValue*> rawOutputs(outputNames.size(), nullptr);
    // Each state's next contents go straight into its spare array, whose memory then becomes the state's.
    std::vector<std::shared_ptr<MLMultiArray>> spares;
    // Owns the wrappers around the spare arrays. rawOutputs only borrows them, which matters when
    // ownership is sorted out after the run.
    std::vector<Value> spareTensors;
    for (std::size_t s = 0; s < description_.states.size(); ++s) {
        auto const& described = description_.states[s];
        // The runtime writes densely, so a spare is used only when the state's array is contiguous
        // too. Without one the entry stays null, the runtime allocates the output, and it is
        // copied into the state later.
        auto spare = state->buffer(described.name)->isContiguous() ? state->spare(described.name) : nullptr;
        if (spare) {
            OrtValue* raw = nullptr;
            check(api().CreateTensorWithDataAsOrtValue(cpuMemory(), spare->dataPointer(),
                      static_cast<std::size_t>(spare->count()) * elementSize(spare->dataType()), spare->shape().data(),
                      spare->shape().size(), elementType(spare->dataType()), &raw),
                "wrapping a state output");
            spareTensors.emplace_back(raw);
            rawOutputs[description_.outputs.size() + s] = raw;
        }
        spares.push_back(std::move(spare));
    }
    OrtStatus* status = nullptr;
    {
        // Makes a run in progress return early with an error status. It is called on the thread
        // that requests the stop, where an exception leaving a stop callback would end the
        // process, so a failure here is released and not thrown.
        auto terminate = [&runOptions] {
            if (auto* failed = api().RunOptionsSetTerminate(runOptions.get()))
                api().ReleaseStatus(failed);
        };
        // Registered for the run alone. Its destructor waits for a callback executing on another
        // thread, so the run options are not used after this block. If the stop was requested
        // earlier, the callback runs here at once and the terminate flag is set before the run
        // begins.
        std::stop_callback onStop(stopToken, terminate);
        status = api().Run(session_->session, runOptions.get(), inputNames.data(), inputValues.data(),
            inputValues.size(), outputNames.data(), outputNames.size(), rawOutputs.data());
    }
    // Takes ownership of the tensors the runtime allocated before anything below can throw. A
    // state output that went into a spare gets a null entry, because spareTensors already owns its
    // wrapper and a second owner would release it twice.
    std::vector<Value> outputs;
    for (std::size_t i = 0; i < rawOutputs.size(); ++i)
        outputs.emplace_back(
            i < description_.outputs.size() || !spares[i - description_.outputs.size()] ? rawOutputs[i] : nullptr);
    // Releases the wrappers only; the memory they described belongs to the spare arrays.
    spareTensors.clear();
    // Both conditions are needed: a run that finished in spite of a late stop request still
    // delivers its results, and a failure without a request is reported as an error by the check
    // below.
    if (status != nullptr && stopToken.stop_requested()) {
        api().ReleaseStatus(status);
        throw CancelledError {};
    }
    check(status, "running the model");
    // The runtime has finished reading the inputs, so the packed copies can go before the results
    // are built.
    tensors.clear();

    // Every shape is checked before anything of the caller's is written.
    std::vector<std::vector<std::int64_t>> shapes;
    // A null output is a state that was written into its spare. There is no tensor left to ask, so
    // the described shape is used.
    for (std::size_t i = 0; i < outputs.size(); ++i)
        shapes.push_back(
            outputs[i] ? tensorShape(outputs[i].get()) : description_.states[i - description_.outputs.size()].shape);
    for (std::size_t i = 0; i < description_.outputs.size(); ++i) {
        auto backing = options.outputBackings.find(description_.outputs[i].name);
        // Without a backing the output may have any shape the description allows. A backing must
        // match the real shape exactly, because the data is copied into it as it stands.
        if (backing == options.outputBackings.end()) {
            if (!description_.outputs[i].allowsShape(shapes[i]))
                mismatch("output \"" + description_.outputs[i].name + "\" has the shape " + shapeText(shapes[i])
                    + ", not the described " + shapeText(description_.outputs[i].shape));
        } else if (backing->second->shape() != shapes[i])
            mismatch("output backing \"" + backing->first + "\" has the shape " + shapeText(backing->second->shape())
                + ", the output " + shapeText(shapes[i]));
    }
    for (std::size_t s = 0; s < description_.states.size(); ++s) {
        auto const i = description_.outputs.size() + s;
        auto const& described = description_.states[s];
        if (shapes[i] != described.shape)
            throw MLModelError(MLModelError::Kind::predictionFailed,
                "state output \"" + described.outputName + "\" has the shape " + shapeText(shapes[i]));
    }

    std::map<std::string, std::shared_ptr<MLFeatureValue>> results;
    // From here on the caller's arrays change. The states are updated only now, so a shape refused
    // above does not leave them one step ahead of results the caller never received.
    for (std::size_t s = 0; s < description_.states.size(); ++s) {
        auto buffer = state->buffer(description_.states[s].name);
        if (spares[s]) {
            // Exchanges memory and copies nothing. The state's array object stays the same, so
            // those who hold it see the new contents.
            buffer->swapStorage(*spares[s]);
            continue;
        }
        void* data = nullptr;
        check(api().GetTensorMutableData(outputs[description_.outputs.size() + s].get(), &data), "reading a state");
        buffer->copyFromContiguous(data);
    }
    for (std::size_t i = 0; i < description_.outputs.size(); ++i) {
        auto const& feature = description_.outputs[i];
        void* data = nullptr;
        check(api().GetTensorMutableData(outputs[i].get(), &data), "reading output " + feature.name);
        auto backing = options.outputBackings.find(feature.name);
        if (backing != options.outputBackings.end()) {
            // The data is copied into the caller's array and the result refers to that same array,
            // so reading either gives the new values.
            backing->second->copyFromContiguous(data);
            results.emplace(feature.name, MLFeatureValue::make(backing->second));
            continue;
        }
        // The array takes over the runtime's own buffer: no copy.
        auto* owned = outputs[i].release();
        auto strides = MLMultiArray::contiguousStrides(shapes[i]);
        // The data lies inside the runtime's tensor, so the deleter ignores the pointer it
        // receives and releases the tensor as a whole. That happens when the array is destroyed,
        // which may be long after this call.
        auto array = MLMultiArray::make(
            data, shapes[i], feature.dataType, std::move(strides), [owned](void*) { api().ReleaseValue(owned); });
        results.emplace(feature.name, MLFeatureValue::make(std::move(array)));
    }
    return std::make_shared<MLDictionaryFeatureProvider>(std::move(results));
}

// Runs the items one after another and returns the results in the same order. The first failure
// ends the batch, and the results made so far are dropped.
std::vector<std::shared_ptr<MLFeatureProvider>> MLModel::predictions(
    MLArrayBatchProvider const& batch, MLPredictionOptions const& options, std::stop_token stopToken) const
{
    // The items would all write into the same arrays, each overwriting the one before; a batch of
    // one has no such conflict.
    if (batch.count() > 1 && !options.outputBackings.empty())
        mismatch("output backings cannot serve a batch of " + std::to_string(batch.count()) + " predictions");
    std::vector<std::shared_ptr<MLFeatureProvider>> results;
    results.reserve(batch.count());
    for (std::size_t i = 0; i < batch.count(); ++i) {
        // Lets a stop take effect between two items, before the next one is wrapped and started.
        throwIfCancelled(stopToken);
        auto const& input = batch.features(i);
        if (!input)
            mismatch("batch item " + std::to_string(i) + " has no features");
        // No state is passed, so a loaded model that keeps states is refused at the first item.
        results.push_back(prediction(*input, options, nullptr, stopToken));
    }
    return results;
}

namespace {

// The parameters are taken by value, so the coroutine's frame owns the model, input, options and
// state while it is suspended. With references the caller would have to keep them alive until the
// task ends.
Task<std::shared_ptr<MLFeatureProvider>> runAwaited(std::shared_ptr<MLModel const> model,
    std::shared_ptr<MLFeatureProvider const> input, MLPredictionOptions options, std::shared_ptr<MLState> state)
{
    // The token comes from the task that runs this coroutine, so cancelling that task also
    // interrupts the model's run through prediction().
    std::stop_token token = co_await currentStopToken();
    throwIfCancelled(token);
    // The call is synchronous and occupies the thread the coroutine is on until the run ends.
    co_return model->prediction(*input, options, state.get(), token);
}

} // namespace

Task<std::shared_ptr<MLFeatureProvider>> MLModel::predictionAsync(
    std::shared_ptr<MLFeatureProvider const> input, MLPredictionOptions options, std::shared_ptr<MLState> state) const
{
    // Passes an owning pointer and not this, so the model outlives a caller that drops its last
    // reference before the task finishes.
    return runAwaited(shared_from_this(), std::move(input), std::move(options), std::move(state));
}

} // namespace lumora::coreml

#if defined(__SANITIZE_ADDRESS__)
// The runtime keeps a few bytes for the whole process that the leak checker cannot trace back to a root.
extern "C" char const* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }
#endif
