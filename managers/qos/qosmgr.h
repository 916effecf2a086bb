#pragma once

int qosmgr_init();
