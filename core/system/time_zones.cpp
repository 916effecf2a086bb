// The time-zone table: 75 fixed rows, each label beginning with its offset
// from GMT. Labels are Latin-1 Portuguese, as the console and the web pages
// show them. The index is what the "time" item stores, so rows never move.
#include <array>

#include "core/system/datetime.h"
#include "core/system/time_zones.h"

namespace {

constexpr int32_t h(int32_t hours, int32_t minutes = 0) {
  return hours < 0 ? hours * 3600 - minutes * 60 : hours * 3600 + minutes * 60;
}

constexpr std::array<TimeZoneEntry, kTimeZoneCount> kZones{{
    {"(GMT-12:00) Linha de Data Internacional Oeste", h(-12)},
    {"(GMT-11:00) Ilhas Midway, Samoa", h(-11)},
    {"(GMT-10:00) Hava\xed", h(-10)},
    {"(GMT-09:00) Alasca", h(-9)},
    {"(GMT-08:00) Hora do Pac\xed" "fico (EUA e Canad\xe1), Tijuana", h(-8)},
    {"(GMT-07:00) Arizona", h(-7)},
    {"(GMT-07:00) Chihuahua, La Paz, Mazatlan", h(-7)},
    {"(GMT-07:00) Hora das Montanhas (EUA)", h(-7)},
    {"(GMT-06:00) Am\xe9rica Central", h(-6)},
    {"(GMT-06:00) Hora Central (EUA e Canad\xe1)", h(-6)},
    {"(GMT-06:00) Guadalajara, Cidade do M\xe9xico, Monterrey", h(-6)},
    {"(GMT-06:00) Saskatchewan", h(-6)},
    {"(GMT-05:00) Rio Branco, Bogot\xe1, Lima, Quito", h(-5)},
    {"(GMT-05:00) Hora do Leste (EUA e Canad\xe1)", h(-5)},
    {"(GMT-05:00) Indiana (Leste)", h(-5)},
    {"(GMT-04:00) Hora do Atl\xe2ntico (Canad\xe1)", h(-4)},
    {"(GMT-04:00) Caracas, La Paz", h(-4)},
    {"(GMT-04:00) Santiago", h(-4)},
    {"(GMT-03:30) Newfoundland", h(-3, 30)},
    {"(GMT-03:00) Bras\xedlia", h(-3)},
    {"(GMT-03:00) Buenos Aires, Georgetown", h(-3)},
    {"(GMT-03:00) Groenl\xe2ndia", h(-3)},
    {"(GMT-02:00) Atl\xe2ntico Central", h(-2)},
    {"(GMT-01:00) A\xe7ores", h(-1)},
    {"(GMT-01:00) Cabo Verde", h(-1)},
    {"(GMT)       Casablanca, Monr\xf3via", 0},
    {"(GMT)       Hora de Greenwich: Dublin, Edimburgo, Lisboa, Londres", 0},
    {"(GMT+01:00) Amsterd\xe3, Berlim, Berna, Roma, Estocolmo, Viena", h(1)},
    {"(GMT+01:00) Belgrado, Bratislava, Budapeste, Liubliana, Praga", h(1)},
    {"(GMT+01:00) Bruxelas, Copenhague, Madri, Paris", h(1)},
    {"(GMT+01:00) Sarajevo, Skoplie, Vars\xf3via, Zagreb", h(1)},
    {"(GMT+01:00) Centro-Oeste da \xc1" "frica", h(1)},
    {"(GMT+02:00) Atenas, Beirute, Istambul, Minsk", h(2)},
    {"(GMT+02:00) Bucareste", h(2)},
    {"(GMT+02:00) Cairo", h(2)},
    {"(GMT+02:00) Harare, Pret\xf3ria", h(2)},
    {"(GMT+02:00) Helsinque, Kiev, Riga, S\xf3" "fia, Tallin, Vilnius", h(2)},
    {"(GMT+02:00) Jerusal\xe9m", h(2)},
    {"(GMT+03:00) Bagd\xe1", h(3)},
    {"(GMT+03:00) Kuwait, Riad", h(3)},
    {"(GMT+03:00) Moscou, S\xe3o.Petersburgo, Volgogrado", h(3)},
    {"(GMT+03:00) Nair\xf3" "bi", h(3)},
    {"(GMT+03:30) Teer\xe3", h(3, 30)},
    {"(GMT+04:00) Abu Dhabi, Mascate", h(4)},
    {"(GMT+04:00) Hora padr\xe3o do C\xe1ucaso, Baku, Yerevan", h(4)},
    {"(GMT+04:30) Cabul", h(4, 30)},
    {"(GMT+05:00) Ekaterinburgo", h(5)},
    {"(GMT+05:00) Islamabad, Karachi, Tashkent", h(5)},
    {"(GMT+05:30) Calcut\xe1, Madras, Bombaim, Nova D\xe9lhi", h(5, 30)},
    {"(GMT+05:45) Katmandu", h(5, 45)},
    {"(GMT+06:00) Almaty, Novosibirsk", h(6)},
    {"(GMT+06:00) Astana, Dacca", h(6)},
    {"(GMT+06:00) Sri Jayawardenepura", h(6)},
    {"(GMT+06:30) Yangon (Rangoon)", h(6, 30)},
    {"(GMT+07:00) Bangc\xf3" "c, Hanoi, Jacarta", h(7)},
    {"(GMT+07:00) Krasnoyarsk", h(7)},
    {"(GMT+08:00) Pequim, Chonquim, Hong Kong, Urumqui", h(8)},
    {"(GMT+08:00) Irkutsk, Ulan-Bator", h(8)},
    {"(GMT+08:00) Kuala Lumpur, Cingapura", h(8)},
    {"(GMT+08:00) Perth", h(8)},
    {"(GMT+08:00) Taip\xe9", h(8)},
    {"(GMT+09:00) Osaka, Sapporo, Tokyo", h(9)},
    {"(GMT+09:00) Seul", h(9)},
    {"(GMT+09:00) Yakutsk", h(9)},
    {"(GMT+09:30) Adelaide", h(9, 30)},
    {"(GMT+09:30) Darwin", h(9, 30)},
    {"(GMT+10:00) Brisbane", h(10)},
    {"(GMT+10:00) Camberra, Melbourne, Sydney", h(10)},
    {"(GMT+10:00) Guam, Port Moresby", h(10)},
    {"(GMT+10:00) Hobart", h(10)},
    {"(GMT+10:00) Vladivostok", h(10)},
    {"(GMT+11:00) Magad\xe3, Ilhas Salom\xe3o, Nova Caled\xf4nia", h(11)},
    {"(GMT+12:00) Auckland, Wellington", h(12)},
    {"(GMT+12:00) Fiji, Kamchatka, Ilhas Marshall", h(12)},
    {"(GMT+13:00) Nuku'alofa", h(13)},
}};

}  // namespace

const TimeZoneEntry* time_zone_table() { return kZones.data(); }
