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
// advance and x_advance for a process with coord_type 3: moves its object at
// once by `distance` along `angle`, with collision, and updates its locals.
void object_avance(std::int32_t p, std::int32_t angle, std::int32_t distance);
// One step of the world and the rendering of every active view into the frame.
void loop_mode8();

// Back to the start state: no level, lists empty, environment colour unset.
void reset();

// Runtime functions; each leaves 0. Apart from load_wld and the colour store of
// set_env_color they do nothing while no level is loaded.
void fn_load_wld();           // (name, fpg): the level textured from FPG file fpg
void fn_start_mode8();        // (camera, n, region): window n shows the camera's eye in screen region
void fn_stop_mode8();         // (n): window n off
void fn_go_to_flag();         // (number): the calling mode-8 process to that flag
void fn_set_sector_height();  // (region, floor, ceiling): -1 keeps a height
void fn_get_sector_height();  // (region, floor address, ceiling address)
void fn_set_point_m8();       // (point, x, y)
void fn_get_point_m8();       // (point, x address, y address)
void fn_set_fog();            // (near, far): far <= near turns fog off
void fn_set_sector_texture(); // (region, floor code, ceiling code, light): -1 keeps a value
void fn_get_sector_texture(); // (region, floor address, ceiling address, shade address)
void fn_set_wall_texture();   // (wall, code, light): -1 keeps a value
void fn_get_wall_texture();   // (wall, code address, shade address)
void fn_set_env_color();      // (r, g, b) in percent: the fog and shade colour

}  // namespace kemdx::mode8
