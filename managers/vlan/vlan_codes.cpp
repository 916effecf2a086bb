#include "managers/vlan/vlan_codes.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::array<const char*, 20> kTexts = {
    "ok",
    "Erro interno",
    "Sem mem\xf3""ria",
    "Unidade inv\xe1""lida",
    "par\xe2""metro inv\xe1""lido",
    "Tabela vazia",
    "Tabela cheia",
    "Entrada n\xe3""o encontrada",
    "Entrada existe",
    "Opera\xe7""\xe3""o execedeu o tempo limite",
    "Opera\xe7""\xe3""o continua rodando",
    "Opera\xe7""\xe3""o falhou",
    "Opera\xe7""\xe3""o desativada",
    "Identificador Inv\xe1""lido para a VLAN!",
    "Sem recursos para a opera\xe7""\xe3""o",
    "Configura\xe7""\xe3""o inv\xe1""lida",
    "Fun\xe7""\xe3""o indispon\xed""vel",
    "Fun\xe7""\xe3""o n\xe3""o iniciada",
    "Porta inv\xe1""lida",
    "Erro desconhecido",
};

}  // namespace

const char* vlan_code_text(int code) {
  if (code > 0 || code < -18) return kTexts[19];
  return kTexts[static_cast<size_t>(-code)];
}
