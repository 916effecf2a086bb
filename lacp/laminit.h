#pragma once

int FE_LamInit();
void FE_LamRestoreConfig();
