// Empty realm lists until the template compiler's tables replace them.
#include "web/server/ssp.h"

namespace {
const SspUrl kNoUrls[] = {{nullptr, nullptr, nullptr, 0}};
}

const SspRealm ssp_realms_main[] = {{"/", kNoUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
const SspRealm ssp_realms_redirect[] = {{"/", kNoUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
