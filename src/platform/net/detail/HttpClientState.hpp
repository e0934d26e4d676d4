#pragma once

#include "platform/net/HttpClientConfiguration.hpp"
#include "platform/net/detail/TrustedCertificates.hpp"

#include <memory>

namespace lumora::net::detail {

struct HttpClientState {
    HttpClientConfiguration configuration;
    std::shared_ptr<TrustedCertificates const> extraCertificates; // null without an extra CA file
};

} // namespace lumora::net::detail
