// The operator's text of a return code: 0 down to -18 have their own, every
// other value is "Erro desconhecido". Latin-1, as the system's messages are.
#pragma once

const char* vlan_code_text(int code);
