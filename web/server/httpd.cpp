#include "web/server/httpd.h"

void httpd_init(const HttpdListener*) {}
HttpdJob* httpd_job_add(uint32_t, HttpdJobFn, void*) { return nullptr; }
void httpd_job_cancel(HttpdJobFn) {}
void httpd_job_run() {}
