#pragma once

int wss_portmgr_init();
int wss_portmgr_pvid_init();
