// Errors raised by number, the program's ignore list, and the stops for faults
// of the program itself.
#include <cinttypes>
#include <cstdio>

#include "vm/errors.h"
#include "vm/functions.h"
#include "vm/stop.h"
#include "vm/vm.h"

namespace kemdx::err {

// Each ERR entry of errors.def becomes one case returning its words; any other number falls
// through to nullptr.
const char* text(int n) {
    switch (n) {
#define ERR(number, id, words) \
    case number: return words;
#include "vm/errors.def"
#undef ERR
    }
    return nullptr;
}

}  // namespace kemdx::err

namespace kemdx::vm {

Hooks hooks;

// Runs the before_stop hook when one is set, then throws PlayerExit, so it never returns to its
// caller.
void stop_player(int status) {
    if (hooks.before_stop) hooks.before_stop();
    throw PlayerExit{status};
}

void exer(const char* why) {
    std::fprintf(stderr, "kemdx: fatal: %s\n", why);
    stop_player(exit_status);
}

namespace {

// "process 1801 (type 3)" for the running process, when there is one.
void describe_process(char* out, size_t n) {
    if (vm.mem && in_process_area(vm.id) && vm.id != 0)
        std::snprintf(out, n, "process %d (type %d)", vm.id, vm.mem[vm.id + mm::loc::process_type]);
    else
        std::snprintf(out, n, "no process");
}

}  // namespace

// Adds n to the ignore list only once; when the list has reached max_ignored entries, it raises
// ignore_list_full. The single argument is replaced by the result 0.
void fn_ignore_error() {
    std::int32_t n = args(1)[0];
    bool found = false;
    for (int i = 0; i < vm.nomitidos; i++)
        if (vm.omitidos[i] == n) found = true;
    if (!found && vm.nomitidos < max_ignored) vm.omitidos[vm.nomitidos++] = n;
    if (vm.nomitidos >= max_ignored) e(err::ignore_list_full);
    result(1, 0);
}

void e(int n) { e(n, std::string()); }

// Returns without stopping while the mouse pointer is drawn (v_function -1), for a number on the
// ignore list, or when ignore_errors is 1. Otherwise it prints the detail, or else the error's
// text, and prints the shorter line when neither exists.
void e(int n, const std::string& detail) {
    if (vm.v_function == -1) return;  // drawing the mouse pointer
    for (int i = 0; i < vm.nomitidos; i++)
        if (vm.omitidos[i] == n) return;
    if (vm.ignore_errors == 1) return;
    char who[64];
    describe_process(who, sizeof who);
    const char* words = !detail.empty() ? detail.c_str() : err::text(n);
    if (words)
        std::fprintf(stderr, "kemdx: error %d in %s (%s), %s\n", n, function_name(vm.v_function), words, who);
    else
        std::fprintf(stderr, "kemdx: error %d in %s, %s\n", n, function_name(vm.v_function), who);
    stop_player(exit_status);
}

// Program faults skip the ignore list and always stop, reporting the value with vm.ip and the
// running process.
void fault(const char* what, std::int64_t value) {
    char who[64];
    describe_process(who, sizeof who);
    std::fprintf(stderr, "kemdx: fatal: %s %" PRId64 " at ip %d, %s\n", what, value, vm.ip, who);
    stop_player(exit_status);
}

}  // namespace kemdx::vm
