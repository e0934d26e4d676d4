#include "platform/net/detail/CurlGlobal.hpp"

#include "platform/net/HttpError.hpp"

#include <curl/curl.h>

namespace lumora::net::detail {

void ensureCurlInitialised()
{
    // A function-local static is initialised exactly once even when threads race to it.
    static CURLcode const result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) {
        throw HttpError(HttpError::Kind::transport, {}, std::string("curl_global_init: ") + curl_easy_strerror(result));
    }
}

} // namespace lumora::net::detail
