#include "mode8/mode8.h"

#include "vm/functions.h"

namespace kemdx::mode8 {

// No object can be made yet, nothing steps.
std::int32_t create_object(std::int32_t) { return -1; }
void object_destroy(std::int32_t) {}
void object_data_input(std::int32_t) {}
void object_data_output(std::int32_t) {}
void loop_mode8() {}

namespace {

void bind_mode8_functions() { vm::bind_routine(vm::fn_load_wld, fn_load_wld); }

}  // namespace

void bind_functions() { bind_mode8_functions(); }

}  // namespace kemdx::mode8
