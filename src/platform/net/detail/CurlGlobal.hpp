#pragma once

namespace lumora::net::detail {

// Initialises libcurl once per process, whichever thread asks first; throws HttpError on failure.
void ensureCurlInitialised();

} // namespace lumora::net::detail
