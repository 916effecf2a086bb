#pragma once

int wss_vlanmgr_init();
