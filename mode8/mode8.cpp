#include "mode8/mode8.h"

namespace kemdx::mode8 {

// No 3D world is loaded in this build: no object can be made, nothing steps.
std::int32_t create_object(std::int32_t) { return -1; }
void object_destroy(std::int32_t) {}
void object_data_input(std::int32_t) {}
void object_data_output(std::int32_t) {}
void loop_mode8() {}

}  // namespace kemdx::mode8
