#pragma once

int FE_RstpInit();
