// The agent's thread "snmpd". The SNMP library is not re-entrant: every call
// into it runs on this thread. Other threads (start-up, item loads, the
// command line, the web, the link scan, RADIUS, RMON) hand it work here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// Starts the "snmpd" thread: the library, the modules, the listening port.
void cyg_net_snmp_init();

// Queues fn to run on the "snmpd" thread. Work queued before the agent has
// started runs, in order, once it has. 0, or -1 when the agent has stopped
// for good (fn is dropped).
int snmpd_post(std::function<void()> fn);

// Runs fn on the "snmpd" thread and waits for it to finish; on that thread
// itself fn runs at once. 0, or -1 when the agent is not running (fn did
// not run).
int snmpd_call(std::function<void()> fn);

// True on the "snmpd" thread.
bool snmpd_in_agent_thread();

// What must wait until a request has been answered (a restart the request
// asked for): run on "snmpd" once the answer has been sent, in order. Asked
// outside a request, fn runs at once.
void snmpd_after_answer(std::function<void()> fn);

// The most variable bindings a GETBULK answer carries for its repeaters
// (the library's limit): a request with more repeaters is answered for the
// first ones, once each, as RFC 3416 lets an agent shorten an answer.
inline constexpr int kSnmpdBulkMaxRepeated = 100;

// On "snmpd": puts this start's snmpEngineBoots back into the library, which
// sets it to 1 whenever it sets up its engine ID again (at its start and at
// every engine-ID change). The count only grows, across changes of the
// engine ID too, so no message made for an earlier start is ever in time.
void snmpd_engine_boots_restore();

// On "snmpd": the engine ID the agent takes in this run for a configured
// one (the same, or a new one when the boot count was lost or could not be
// kept: engine_boots.h). Its length in out, or 0.
size_t snmpd_engine_id_for_run(std::span<const uint8_t> configured, std::span<uint8_t> out);
