// A syslog sink: one UDP datagram per event to one server,
// "<PRI>LEVEL - MODULE: text", sent from a socket that is opened at the
// first event and opened again whenever the management address changes.
#pragma once

#include <cstdint>
#include <string>

#include "core/log/log_sink.h"

// Null when the server is not a strict dotted IPv4 address (four decimal
// fields 0-255, no leading zeros) or memory runs out. Mask 0, no socket.
LogSink* logger_syslog_create(const char* server, uint16_t port, uint8_t facility);
// Closes the socket and frees a "SYSLOG" sink; other sinks are left alone.
void logger_syslog_destroy(LogSink* sink);
// The server text, port and facility; null for a null or non-SYSLOG sink.
const char* logger_syslog_server(LogSink* sink, uint16_t* port, uint8_t* facility);
// The datagram of one event (facility as kept: code x 8 in one byte).
std::string syslog_message(uint8_t facility_x8, uint8_t level, uint32_t module, const char* text);
