// The application's entry, as the operating system knows it: called once from
// the system's start, after the board, the wires and the console are ready.
// The application defines it; it creates the application's threads and
// returns.
#pragma once

extern "C" void cyg_user_start(void);
