#pragma once

int FE_UPNP_Init();
