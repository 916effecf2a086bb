#pragma once

int FE_LLDP_Init();
