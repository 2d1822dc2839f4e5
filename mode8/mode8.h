// The mode-8 3D world as the frame cycle and the program see it.
#pragma once
#include <cstdint>

namespace kemdx::mode8 {

// Creates the engine object of process p; -1 when none can be made.
std::int32_t create_object(std::int32_t p);
// Releases an engine object (-1: nothing).
void object_destroy(std::int32_t object);
void object_data_input(std::int32_t p);
void object_data_output(std::int32_t p);
// One step of the world and the rendering of every active view into the frame.
void loop_mode8();

// Back to the start state: no level, lists empty, environment colour unset.
void reset();

// Runtime functions.
void fn_load_wld();  // load_wld(name, fpg): 0; the level textured from FPG file fpg

// Binds the mode-8 runtime functions.
void bind_functions();

}  // namespace kemdx::mode8
