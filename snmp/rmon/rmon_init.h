#pragma once

void rmon_init();
