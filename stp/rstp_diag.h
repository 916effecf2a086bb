// The "rstp" diagnostic command and the two displays it prints.
#pragma once

#include <cstdint>

// argv[0] is "rstp"; subcommand words compare without regard to case.
int FE_Rstp_DiagCommand(int argc, char** argv);
void FE_Rstp_ShowBridge();
// Port 0: every member port on one line each; otherwise that port in full.
void FE_Rstp_ShowPorts(uint32_t port);
