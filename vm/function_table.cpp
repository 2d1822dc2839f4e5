#include <cstring>

#include "vm/functions.h"

namespace kemdx::vm {

namespace {
constexpr FunctionInfo build_entry(int n) {
    switch (n) {
#define FN(num, ident, name, nargs) \
    case num: return FunctionInfo{name, nargs};
#include "vm/functions.def"
#undef FN
    default: return FunctionInfo{nullptr, 0};
    }
}
}  // namespace

const FunctionInfo function_info[256] = {
#define E4(n) build_entry(n), build_entry(n + 1), build_entry(n + 2), build_entry(n + 3)
#define E16(n) E4(n), E4(n + 4), E4(n + 8), E4(n + 12)
    E16(0), E16(16), E16(32), E16(48), E16(64), E16(80), E16(96), E16(112),
    E16(128), E16(144), E16(160), E16(176), E16(192), E16(208), E16(224), E16(240),
#undef E16
#undef E4
};

int find_function(const char* name) {
    size_t len = std::strlen(name);
    for (int i = 0; i < 256; i++) {
        const char* n = function_info[i].name;
        if (!n) continue;
        if (std::strcmp(n, name) == 0) return i;
        // "load_map/pcx": either spelling before or after the slash names it.
        const char* slash = std::strchr(n, '/');
        if (!slash) continue;
        size_t head = static_cast<size_t>(slash - n);
        const char* us = static_cast<const char*>(std::memchr(n, '_', head));
        if (len == head && std::strncmp(n, name, head) == 0) return i;
        if (us) {
            size_t prefix = static_cast<size_t>(us - n) + 1;  // "load_"
            if (len == prefix + std::strlen(slash + 1) && std::strncmp(n, name, prefix) == 0 &&
                std::strcmp(name + prefix, slash + 1) == 0)
                return i;
        }
    }
    return -1;
}

const char* function_name(int v) {
    if (v == -1) return "mouse pointer";
    if (v == -2) return "mode 8";
    if (v >= 0 && v < 256 && function_info[v].name) return function_info[v].name;
    return "interpreter";
}

}  // namespace kemdx::vm
