// Usage events and the scheduling of product-metrics uploads. Main actor.
#include "app/LumoraModel.hpp"

#include <exception>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "diagnostics/ProductMetricsClient.hpp"
#include "library/LibraryState.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {
namespace {

// The label of the product-metrics switch, named by the message that asks for it.

// Without account services there is no backend to send to: nothing is sent.
Task<void> uploadThroughClient(std::shared_ptr<AccountServices> services, UserDefaults& defaults, Clock const& clock,
    std::vector<LocalUsageEvent> events, std::optional<UUID> workspaceID)
{
    if (!services) {
        co_return;
    }
    ProductMetricsClient const client(services->backendEnvironment(defaults), clock);
    co_await client.upload(std::move(events), workspaceID);
}

// One scheduled upload. The workspace is read when the task runs; the events are those of the moment
// of scheduling.
Task<void> runProductMetricsUpload(
    std::weak_ptr<LumoraModel*> weakModel, MainExecutor& executor, std::vector<LocalUsageEvent> events)
{
    LumoraModel::ProductMetricsUpload upload;
    std::optional<UUID> workspaceID;
    if (auto const model = weakModel.lock()) {
        upload = (*model)->productMetricsUpload;
        workspaceID = *(*model)->account().selectedWorkspaceID;
    }
    if (!upload) {
        co_return;
    }
    bool failed = false;
    try {
        co_await upload(std::move(events), workspaceID);
    } catch (CancelledError const&) {
        throw; // the model is going away
    } catch (std::exception const&) {
        failed = true;
    }
    co_await resumeOn(executor);
    if (!failed) {
        co_return;
    }
    if (auto const model = weakModel.lock()) {
        // No retry of its own: the next scheduling goes through at once.
        (*model)->lastMetricsUploadAt = std::nullopt;
        (*model)->recordErrorEvent(LumoraModel::ErrorEventCategory::network);
    }
}

} // namespace

LumoraModel::ProductMetricsUpload LumoraModel::defaultProductMetricsUpload()
{
    return [this](std::vector<LocalUsageEvent> events, std::optional<UUID> workspaceID) {
        return uploadThroughClient(
            account().accountServices_, defaults_, mainExecutor_.clock(), std::move(events), workspaceID);
    };
}

void LumoraModel::recordUsageEvent(LocalUsageEvent event)
{
    mainExecutor().assertCurrent();
    usageStore.append(std::move(event));
    scheduleProductMetricsUpload(false);
}

void LumoraModel::scheduleProductMetricsUpload(bool force)
{
    mainExecutor().assertCurrent();
    if (!*productMetricsEnabled || !*aggregatedTelemetryEnabled || !*account().accountEmail) {
        return;
    }
    auto const now = mainExecutor().clock().now();
    if (!force && lastMetricsUploadAt && now - *lastMetricsUploadAt < metricsUploadInterval) {
        return;
    }
    // Stamped at the start, not the end: uploads in flight hold the next ones back.
    lastMetricsUploadAt = now;
    auto events = usageStore.loadEvents();
    std::erase_if(productMetricsUploads_, [](TaskHandle const& upload) { return upload.isDone(); });
    productMetricsUploads_.push_back(
        spawn(mainExecutor(), runProductMetricsUpload(metricsSelf_, mainExecutor(), std::move(events))));
}

void LumoraModel::aggregatedTelemetryChanged()
{
    mainExecutor().assertCurrent();
    account().enforceTeamPolicy();
    if (*aggregatedTelemetryEnabled && !*productMetricsEnabled) {
        auto message = LocalizedCatalog::text(
            "settings.metrics.uploadPending", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
        std::string const placeholder = "{toggle}";
        auto const toggleLabel = localizedText("settings.metrics.productToggle", uiLanguageCode());
        for (auto at = message.find(placeholder); at != std::string::npos;
             at = message.find(placeholder, at + toggleLabel.size())) {
            message.replace(at, placeholder.size(), toggleLabel);
        }
        operationMessage = std::move(message);
    }
    if (*aggregatedTelemetryEnabled && *productMetricsEnabled) {
        scheduleProductMetricsUpload(true);
    }
    library().saveLibrary();
}

Task<void> LumoraModel::productMetricsUploadsIdle()
{
    co_await resumeOn(mainExecutor());
    while (true) {
        std::erase_if(productMetricsUploads_, [](TaskHandle const& upload) { return upload.isDone(); });
        if (productMetricsUploads_.empty()) {
            co_return;
        }
        auto const& pending = productMetricsUploads_.front();
        try {
            co_await pending.join();
        } catch (std::exception const&) {
            // Its outcome was handled by the upload itself.
        }
        co_await resumeOn(mainExecutor());
    }
}

} // namespace lumora
