// The configuration apply of a BOOTP run: the factory defaults, then the
// downloaded text as configuration, then a save of everything. The items no
// text carries and the management access list keep their running values;
// "bootp" itself goes back to off, so one configuration runs once. A text
// with a line the command engine refuses saves nothing and puts the saved
// settings back.
#pragma once

// The deferred job that BOOTP auto-configuration runs (bootp_autoconf.h):
// takes the text (sal_alloc, NUL-terminated), frees it and ends the run.
void bootp_config_apply(void* text);
