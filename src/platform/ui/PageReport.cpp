/*
 * Turns the JSON a page posts into a PageReport, all or nothing. Each helper reads one field and
 * returns nothing if it is absent, mistyped or out of range, and pageReportFrom builds the report
 * only once every field has passed.
 */
#include "platform/ui/PageReport.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace lumora::ui {

namespace {

std::optional<double> viewportSide(nlohmann::json const& body, char const* name)
{
    auto it = body.find(name);
    if (it == body.end() || !it->is_number())
        return std::nullopt;
    double value = it->get<double>();
    // NaN would slip through both comparisons, so it needs the isfinite test. 1 and 16384
    // themselves are accepted.
    if (!std::isfinite(value) || value < 1 || value > kMaximumViewport)
        return std::nullopt;
    return value;
}

std::optional<bool> flag(nlohmann::json const& body, char const* name)
{
    auto it = body.find(name);
    if (it == body.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

} // namespace

std::optional<PageReport> pageReportFrom(nlohmann::json const& body)
{
    // Also turns away the discarded value that a non-throwing parse returns for broken JSON.
    if (!body.is_object())
        return std::nullopt;
    auto width = viewportSide(body, "width");
    auto height = viewportSide(body, "height");
    auto reduceMotion = flag(body, "reduceMotion");
    auto focused = flag(body, "focused");
    auto visible = flag(body, "visible");
    auto scheme = body.find("scheme");
    // The end test must come before is_string, which would otherwise dereference the end iterator.
    if (!width || !height || !reduceMotion || !focused || !visible || scheme == body.end() || !scheme->is_string())
        return std::nullopt;
    PageReport report;
    report.viewport = { *width, *height };
    report.scheme = scheme->get<std::string>() == "dark" ? ColorScheme::dark : ColorScheme::light;
    report.reduceMotion = *reduceMotion;
    report.focused = *focused;
    report.visible = *visible;
    return report;
}

} // namespace lumora::ui
