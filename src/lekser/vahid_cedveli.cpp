#include "lekser/vahid_cedveli.h"

namespace sirav {

// The data units are binary: 1 KB is 1024 B.
const std::array<UnitDef, UNIT_COUNT> UNIT_TABLE = {{
    {"mm", 0.001, 1, 0, 0, 0},      {"sm", 0.01, 1, 0, 0, 0},
    {"dm", 0.1, 1, 0, 0, 0},        {"m", 1, 1, 0, 0, 0},
    {"km", 1000, 1, 0, 0, 0},       {"düym", 0.0254, 1, 0, 0, 0},
    {"fut", 0.3048, 1, 0, 0, 0},    {"mil", 1609.344, 1, 0, 0, 0},
    {"ha", 10000, 2, 0, 0, 0},      {"ml", 0.000001, 3, 0, 0, 0},
    {"l", 0.001, 3, 0, 0, 0},       {"mq", 0.000001, 0, 1, 0, 0},
    {"q", 0.001, 0, 1, 0, 0},       {"kq", 1, 0, 1, 0, 0},
    {"ton", 1000, 0, 1, 0, 0},      {"ms", 0.001, 0, 0, 1, 0},
    {"san", 1, 0, 0, 1, 0},         {"dəq", 60, 0, 0, 1, 0},
    {"saat", 3600, 0, 0, 1, 0},     {"gün", 86400, 0, 0, 1, 0},
    {"həftə", 604800, 0, 0, 1, 0},  {"B", 1, 0, 0, 0, 1},
    {"KB", 1024, 0, 0, 0, 1},       {"MB", 1048576, 0, 0, 0, 1},
    {"GB", 1073741824, 0, 0, 0, 1}, {"TB", 1099511627776, 0, 0, 0, 1},
}};

const UnitDef* unit_lookup(std::string_view symbol) {
    // 26 short symbols: a linear scan that first compares lengths is as
    // fast as hashing and needs no table built at start-up.
    for (const UnitDef& u : UNIT_TABLE) {
        if (u.symbol.size() == symbol.size() && u.symbol == symbol) return &u;
    }
    return nullptr;
}

}  // namespace sirav
