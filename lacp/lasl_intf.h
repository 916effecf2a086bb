// Aggregator state for other protocol modules: callbacks on an
// aggregator's state and speed changes, and receive handlers for frames
// received on an aggregator. Callbacks run with no lock of the link
// aggregation module held, so they may call back into it.
#pragma once

#include <cstdint>

struct PalFrameInfo;
struct LaslHandler;

using LaslStateCb = void (*)(uint32_t agg_id, uint32_t state, void* cookie, uint32_t zero);
using LaslSpeedCb = void (*)(uint32_t agg_id, uint32_t speed, uint32_t duplex, void* cookie);
using LaslRecvCb = void (*)(uint32_t agg_id, PalFrameInfo* info, void* cookie);

// The registries' locks; 0 or 705.
int FG_LaslInit();
// Frees every registration and the locks.
void FG_LaslUninit();

// A handle, or null when no entry is left.
LaslHandler* FE_LaslRegPortStateCallback(LaslStateCb cb, void* cookie);
LaslHandler* FE_LaslRegPortSpeedChangeCallback(LaslSpeedCb cb, void* cookie);
// Null as well when the frame type is outside 1..8 or already taken.
LaslHandler* FE_LaslRegRcvHandler(LaslRecvCb cb, void* cookie, uint32_t type);
void FE_LaslUnRegPortStateCallback(LaslHandler* h);
void FE_LaslUnRegPortSpeedChangeCallback(LaslHandler* h);
void FE_LaslUnRegRcvHandler(LaslHandler* h);

// Hands a frame received on a port to the receive handler of its
// aggregator's frame type, when the aggregator is up.
void FG_LaslRcvFrame(uint32_t port, PalFrameInfo* info);

// Calls the state and speed callbacks that are due (LamGuard does this when
// a thread gives the module lock for the last time).
void FL_LaslDeliverPending();
