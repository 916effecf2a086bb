#include "core/proto/proto_sup.h"

namespace {
// 0 RSTP, 1 MSTP, 2 none; no engine has claimed the ports yet.
uint32_t g_stp_mode = 2;
}  // namespace

int FE_ProtoSupInit() { return 0; }
uint32_t FE_ProtoGetStpMode() { return g_stp_mode; }
// The unit bring-up already leaves every front port forwarding.
void FE_PdepForwardAllPorts() {}
