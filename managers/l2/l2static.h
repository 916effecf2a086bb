#pragma once

int l2static_init();
