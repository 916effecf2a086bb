#include "web/server/httpd.h"

const HttpdRealm httpd_realm_main{"main"};
const HttpdRealm httpd_realm_redirect{"redirect"};

void httpd_init(const HttpdListener*) {}
