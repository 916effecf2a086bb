#pragma once

int dot1X_Init();
