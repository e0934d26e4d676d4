/*
 * Answers each question about input devices by asking the server anew and picking from the reply;
 * no reply is kept between calls. Both kinds of query, source list and server info, follow one
 * pattern: lock the connection, make sure it is ready, start an asynchronous request whose
 * callback signals, and wait for it. Questions about one device go through inputSource(), which
 * searches the whole list. A silent server and a vanished device look alike to the caller of such
 * a question: an empty optional, or a default AudioFormat from nativeFormat().
 */
#include "platform/audio/PulseAudioHardware.hpp"

#include "platform/audio/PulseConnection.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace lumora::audio {

namespace {

// Own copies of the fields needed here, because a pa_source_info and its strings are valid only
// during the callback that receives it.
struct SourceFacts {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::vector<float> volumes; // per channel, 1 = full
};

SourceFacts factsOf(pa_source_info const& info)
{
    SourceFacts facts;
    facts.index = info.index;
    facts.name = info.name ? info.name : "";
    facts.description = info.description ? info.description : "";
    facts.channels = info.sample_spec.channels;
    facts.rate = info.sample_spec.rate;
    for (unsigned channel = 0; channel < info.volume.channels; ++channel) {
        // PA_VOLUME_NORM is full volume, so half of it gives 0.5. A source amplified to 1.5 times
        // the norm is cut to 1.
        facts.volumes.push_back(std::min(1.0f, float(info.volume.values[channel]) / float(PA_VOLUME_NORM)));
    }
    return facts;
}

// What the list callback gets as its user data: the connection to signal and the list it fills.
struct SourceQuery {
    PulseConnection const* connection = nullptr;
    std::vector<SourceFacts> sources;
};

// The input sources now, monitors of outputs left out; nothing when the server does not answer.
std::optional<std::vector<SourceFacts>> inputSources(PulseConnection const& connection)
{
    // The callback writes into this local through a pointer, so the request must be over before
    // the function returns.
    SourceQuery query { &connection, {} };
    PulseConnection::Lock lock(connection);
    if (!lock.ensureReady()) {
        return std::nullopt;
    }
    auto* operation = pa_context_get_source_info_list(
        connection.context(),
        [](pa_context*, pa_source_info const* info, int, void* data) {
            auto* query = static_cast<SourceQuery*>(data);
            // The callback runs once for each source and once more with a null info, at the end of
            // the list or on an error. A monitor names the sink it listens to in monitor_of_sink;
            // a real input has PA_INVALID_INDEX there.
            if (info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
                query->sources.push_back(factsOf(*info));
            }
            query->connection->signal();
        },
        &query);
    if (!lock.wait(operation)) {
        return std::nullopt;
    }
    // An empty list is an answer too: the server has no inputs. Only a query that failed gives
    // nothing.
    return query.sources;
}

// Searches the filtered list, so the index of an output's monitor is as unknown here as that of a
// device that is gone.
std::optional<SourceFacts> inputSource(PulseConnection const& connection, AudioDeviceID device)
{
    auto sources = inputSources(connection);
    if (!sources) {
        return std::nullopt;
    }
    for (auto& source : *sources) {
        if (source.index == device) {
            return source;
        }
    }
    return std::nullopt;
}

// Nothing comes back both when the query fails and when the server answers without naming a
// default source.
std::optional<std::string> defaultSourceName(PulseConnection const& connection)
{
    struct Query {
        PulseConnection const* connection;
        std::optional<std::string> name;
    } query { &connection, std::nullopt };
    PulseConnection::Lock lock(connection);
    if (!lock.ensureReady()) {
        return std::nullopt;
    }
    auto* operation = pa_context_get_server_info(
        connection.context(),
        [](pa_context*, pa_server_info const* info, void* data) {
            auto* query = static_cast<Query*>(data);
            if (info != nullptr && info->default_source_name != nullptr) {
                query->name = info->default_source_name;
            }
            query->connection->signal();
        },
        &query);
    if (!lock.wait(operation)) {
        return std::nullopt;
    }
    return query.name;
}

} // namespace

bool PulseAudioHardware::isServerReachable() const
{
    PulseConnection const& connection = *connection_;
    PulseConnection::Lock lock(connection);
    if (!lock.ensureReady()) {
        return false;
    }
    // A connected server may still have stopped answering: only a reply tells.
    auto* operation = pa_context_get_server_info(
        connection.context(),
        [](pa_context*, pa_server_info const*, void* data) { static_cast<PulseConnection const*>(data)->signal(); },
        const_cast<PulseConnection*>(&connection));
    // The callback drops the content of the reply; only the completion of the request counts.
    return lock.wait(operation);
}

std::shared_ptr<PulseAudioHardware> PulseAudioHardware::connect(std::string const& server)
{
    auto connection = PulseConnection::connect(server);
    if (!connection) {
        return nullptr;
    }
    // The constructor is private, out of reach for std::make_shared, hence the plain new.
    return std::shared_ptr<PulseAudioHardware>(new PulseAudioHardware(std::move(connection)));
}

std::shared_ptr<PulseAudioHardware> PulseAudioHardware::connectWhenAvailable(std::string const& server)
{
    auto connection = PulseConnection::open(server);
    if (!connection) {
        return nullptr;
    }
    return std::shared_ptr<PulseAudioHardware>(new PulseAudioHardware(std::move(connection)));
}

PulseAudioHardware::PulseAudioHardware(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection))
{
}

PulseAudioHardware::~PulseAudioHardware() = default;

std::optional<std::vector<AudioDeviceID>> PulseAudioHardware::deviceIDs() const
{
    auto sources = inputSources(*connection_);
    if (!sources) {
        return std::nullopt;
    }
    std::vector<AudioDeviceID> ids;
    for (auto const& source : *sources) {
        ids.push_back(source.index);
    }
    return ids;
}

std::optional<std::uint32_t> PulseAudioHardware::inputStreamCount(AudioDeviceID device) const
{
    if (!inputSource(*connection_, device)) {
        return std::nullopt;
    }
    // The lookup only establishes that the device exists; each listed source counts as one stream.
    return 1;
}

std::optional<std::string> PulseAudioHardware::name(AudioDeviceID device) const
{
    auto source = inputSource(*connection_, device);
    // An empty description is reported as no name, the same as an unknown device.
    if (!source || source->description.empty()) {
        return std::nullopt;
    }
    return source->description;
}

std::optional<std::string> PulseAudioHardware::uid(AudioDeviceID device) const
{
    auto source = inputSource(*connection_, device);
    if (!source || source->name.empty()) {
        return std::nullopt;
    }
    return source->name;
}

std::optional<AudioDeviceID> PulseAudioHardware::defaultInputDevice() const
{
    // The server gives its default by name while devices are known by index, so a second query
    // finds the source of that name. The lock is not held between the two: a source that vanishes
    // in the meantime gives nothing. So does a default that is an output's monitor, as the list
    // leaves those out.
    auto const name = defaultSourceName(*connection_);
    auto sources = name ? inputSources(*connection_) : std::nullopt;
    if (!sources) {
        return std::nullopt;
    }
    for (auto const& source : *sources) {
        if (source.name == *name) {
            return source.index;
        }
    }
    return std::nullopt;
}

std::optional<float> PulseAudioHardware::inputVolume(AudioDeviceID device, std::uint32_t element) const
{
    auto source = inputSource(*connection_, device);
    // Channels count from 1, so an element equal to the number of volumes is still valid. With
    // volumes 0.5 and 1.0, element 0 gives the mean 0.75, element 2 gives 1.0 and element 3 gives
    // nothing.
    if (!source || source->volumes.empty() || element > source->volumes.size()) {
        return std::nullopt;
    }
    if (element > 0) {
        return source->volumes[element - 1];
    }
    float sum = 0;
    for (float volume : source->volumes) {
        sum += volume;
    }
    return sum / float(source->volumes.size());
}

AudioFormat PulseAudioHardware::nativeFormat(AudioDeviceID device) const
{
    auto source = inputSource(*connection_, device);
    if (!source) {
        return {};
    }
    // Rate and channels are the source's own, but the sample type is float32 whatever the source
    // itself uses.
    return { double(source->rate), source->channels, SampleType::float32 };
}

} // namespace lumora::audio
