#include "core/kit/bcm_errmsg.h"

#include <cstddef>

const std::array<const char*, 20> bcm_errmsg_table{
    "ok",
    "Erro interno",
    "Sem mem\xf3ria",
    "Unidade inv\xe1lida",
    "par\xe2metro inv\xe1lido",
    "Tabela vazia",
    "Tabela cheia",
    "Entrada n\xe3o encontrada",
    "Entrada existe",
    "Opera\xe7\xe3o execedeu o tempo limite",
    "Opera\xe7\xe3o continua rodando",
    "Opera\xe7\xe3o falhou",
    "Opera\xe7\xe3o desativada",
    "Identificador Inv\xe1lido para a VLAN!",
    "Sem recursos para a opera\xe7\xe3o",
    "Configura\xe7\xe3o inv\xe1lida",
    "Fun\xe7\xe3o indispon\xedvel",
    "Fun\xe7\xe3o n\xe3o iniciada",
    "Porta inv\xe1lida",
    "Erro desconhecido",
};

const char* bcm_errmsg(int code) {
  if (code > 0 || code < -18) return bcm_errmsg_table[19];
  return bcm_errmsg_table[static_cast<size_t>(-code)];
}
