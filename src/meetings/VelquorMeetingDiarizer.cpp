/*
 * Finds the speaker turns of a recording with one engine diarizer, loaded on demand and then
 * reused. diarize() goes through prepare(), where concurrent callers join a single spawned
 * preparation, then waits for its turn on the async lock and runs the engine on the executor. The
 * mutex covers short accesses to the shared state, while the async lock orders the long engine
 * calls.
 */
#include "meetings/VelquorMeetingDiarizer.hpp"

#include "engine/diarization/DiarizerError.hpp"
#include "engine/diarization/DiarizerManager.hpp"
#include "engine/diarization/DiarizerModels.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/ResumeOn.hpp"
#include "runtime/ThreadPool.hpp"

namespace lumora {
namespace {

Executor& diarizerPool()
{
    // The shared diarizer asks for this pool while it is being constructed, so at exit the pool is
    // destroyed after that static pointer.
    static ThreadPool pool(2);
    return pool;
}

Logger const& diarizerLog()
{
    static Logger const instance("com.orvalin.desktop", "MeetingDiarizer");
    return instance;
}

} // namespace

std::shared_ptr<VelquorMeetingDiarizer> const& VelquorMeetingDiarizer::shared()
{
    static auto const instance = create(Configuration {});
    return instance;
}

std::shared_ptr<VelquorMeetingDiarizer> VelquorMeetingDiarizer::create(Configuration configuration)
{
    // The constructor is private, so std::make_shared cannot reach it. Ownership by a shared_ptr
    // is required: prepare() calls shared_from_this().
    return std::shared_ptr<VelquorMeetingDiarizer>(new VelquorMeetingDiarizer(std::move(configuration)));
}

VelquorMeetingDiarizer::VelquorMeetingDiarizer(Configuration configuration)
    : configuration_(std::move(configuration))
    , executor_(configuration_.executor != nullptr ? *configuration_.executor : diarizerPool())
{
}

Task<void> VelquorMeetingDiarizer::prepare()
{
    std::shared_ptr<TaskHandle> preparation;
    {
        std::lock_guard lock(lock_);
        if (manager_) {
            co_return;
        }
        // Test and store happen under one lock, so callers arriving together get the same task.
        if (!prepareTask_) {
            prepareTask_ = std::make_shared<TaskHandle>(spawn(executor_, preparationBody(shared_from_this())));
        }
        preparation = prepareTask_;
    }
    std::exception_ptr failure;
    try {
        co_await preparation->join();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        {
            std::lock_guard lock(lock_);
            // Several callers can wake from one failure. The first clears the task; a later one
            // must not drop a new attempt started in between.
            if (prepareTask_ == preparation) {
                prepareTask_.reset();
            }
        }
        std::rethrow_exception(failure);
    }
}

Task<void> VelquorMeetingDiarizer::preparationBody(std::shared_ptr<VelquorMeetingDiarizer> self)
{
    {
        std::lock_guard lock(self->lock_);
        if (self->manager_) {
            co_return;
        }
    }
    auto models = co_await velquor::DiarizerModels::download(
        self->configuration_.modelsFolder, std::nullopt, {}, self->configuration_.hub);
    auto manager = std::make_shared<velquor::DiarizerManager>(velquor::DiarizerConfig::defaultConfig());
    // Done before manager_ is set, so a non-null manager_ is always an initialized one.
    manager->initialize(std::move(models));
    std::lock_guard lock(self->lock_);
    self->manager_ = std::move(manager);
}

Task<std::vector<MeetingSpeakerTurn>> VelquorMeetingDiarizer::diarize(
    std::shared_ptr<velquor::AudioSampleSource const> samples, std::int64_t sampleRate)
{
    std::vector<MeetingSpeakerTurn> turns;
    if (!samples || samples->sampleCount() < 1) {
        co_return turns;
    }
    co_await prepare();
    std::shared_ptr<velquor::DiarizerManager> manager;
    bool waits = false;
    {
        std::lock_guard lock(lock_);
        manager = manager_;
        if (manager) {
            // The count before the increment decides: 0 means no other call is running or queued,
            // 1 or more means there is one. It only controls the log line below.
            waits = diarizing_++ > 0;
        }
    }
    if (!manager) {
        throw velquor::DiarizerError::notInitialized();
    }
    // Gives the count back on every way out, including an exception from the engine.
    struct Leaving {
        VelquorMeetingDiarizer& self;
        ~Leaving()
        {
            std::lock_guard lock(self.lock_);
            --self.diarizing_;
        }
    } const leaving { *this };
    if (waits) {
        diarizerLog().notice("diarisation en attente de la précédente");
    }
    auto const turn = co_await diarizationTurn_.acquire();
    // The engine call holds its thread until it is finished, so it must not run on the caller's.
    co_await resumeOn(executor_);
    auto const result = manager->performCompleteDiarization(*samples, sampleRate, 0);
    for (auto const& segment : result.segments) {
        turns.push_back({ segment.speakerId, static_cast<double>(segment.startTimeSeconds),
            static_cast<double>(segment.endTimeSeconds) });
    }
    co_return turns;
}

} // namespace lumora
