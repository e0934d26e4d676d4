#pragma once

#include "accountservice/LoopbackServer.hpp"
#include "support/TestCertificateAuthority.hpp"

namespace lumora::test {

using accountservice::LoopbackServer;
using accountservice::RecordedRequest;

} // namespace lumora::test
