// Start-up loads the saved settings into services that already run. Until
// the load is done the services that let a client log in (Telnet, SSH, the
// web server) take no connection: a client's connection waits in the
// listen queue, so that every login is decided by the saved account,
// access list, login methods and known addresses, never by the factory
// defaults that stand in before the load.
#pragma once

// Start-up, before the services start: they hold their connections.
void boot_settings_hold();
// Start-up, once the saved settings are loaded: the services go on.
void boot_settings_loaded();
// Returns once the saved settings are loaded (at once when nothing holds).
void boot_settings_wait();
// True while start-up holds the services (the saved settings not yet loaded).
bool boot_settings_held();
