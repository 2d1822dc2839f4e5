/*
 * Builds the 256-entry table of runtime function names and argument counts from functions.def when
 * compiling, and answers lookups by name and by number; a number absent from functions.def gets a
 * null name and 0 arguments.
 */
#include <cstring>

#include "vm/functions.h"
#include "vm/table256.h"

namespace kemdx::vm {

namespace {
constexpr FunctionInfo build_entry(int n) {
    switch (n) {
#define FN(num, ident, name, nargs, routine) \
    case num: return FunctionInfo{name, nargs};
#include "vm/functions.def"
#undef FN
    default: return FunctionInfo{nullptr, 0};
    }
}
}  // namespace

const std::array<FunctionInfo, 256> function_info = table256<FunctionInfo>(build_entry);

// Scans all 256 entries and returns the first that matches. For "load_map/pcx", head is 8, so
// "load_map" matches; the prefix "load_" (5) plus "pcx" matches "load_pcx".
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

// Maps -1 and -2 to what the player was doing; any other number without a name reads as
// "interpreter".
const char* function_name(int v) {
    if (v == -1) return "mouse pointer";
    if (v == -2) return "mode 8";
    if (v >= 0 && v < 256 && function_info[v].name) return function_info[v].name;
    return "interpreter";
}

}  // namespace kemdx::vm
