#pragma once

int trunkmgr_init();
