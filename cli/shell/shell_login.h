// The console login ("Username:", "Password:") of the login shell, by the
// login method of the account: local, TACACS+, RADIUS, or either of them
// falling back to the local account.
#pragma once

// 1 after a successful login; 0 when the input ended at a prompt (a
// connection's Ctrl-D or silence). Asks again until one of the two happens.
int cli_console_login();
