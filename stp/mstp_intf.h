#pragma once

int FE_MstpBootInit();
