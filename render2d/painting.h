// Painting on the screen background and into graphics held in memory: putting
// graphics and pixels, reading pixels and control points, block copies, the
// copy of the composed frame into a graphic, colour remapping, and writing a
// graphic to a PCX or MAP file. All drawing goes through the sprite drawer
// pointed at the destination for the length of one call.
#pragma once
#include <cstdint>

#include "vm/errors.h"

namespace kemdx::render2d {

// Largest side a saved image may have: the formats keep sizes in 16 bits, and a
// PCX row is padded to an even number of bytes.
inline constexpr std::int32_t max_pcx_side = 65534;
inline constexpr std::int32_t max_map_side = 65535;

// --- runtime functions (arguments in call order) ---
void fn_xput();             // file, graph, x, y, angle, size, flags, region -> file; onto the background
void fn_put();              // file, graph, x, y -> file; xput with angle 0, size 100, flags 0, region 0
void fn_put_screen();       // file, graph -> file; clears the background, graph's top-left at (0, 0)
void fn_map_xput();         // file, dest, source, x, y, angle, size, flags -> file; source into dest
void fn_map_put();          // file, dest, source, x, y -> file
void fn_put_pixel();        // x, y, colour -> x; background pixel, ignored off screen
void fn_get_pixel();        // x, y -> background pixel, 0 off screen
void fn_map_put_pixel();    // file, graph, x, y, colour -> file; ignored outside the graphic
void fn_map_get_pixel();    // file, graph, x, y -> pixel, 0 outside the graphic
void fn_get_point();        // file, graph, n, &x, &y -> 0; control point n into the two variables
void fn_clear_screen();     // -> 0; background all colour 0
void fn_map_block_copy();   // file, dest, dx, dy, source, sx, sy, w, h -> file; colour 0 not copied
void fn_get_real_point();   // n, &x, &y -> n; control point n of the caller's graphic as drawn
void fn_convert_palette();  // file, graph, table -> file; pixel p becomes table word p's low byte
void fn_screen_copy();      // region, file, graph, x, y, w, h -> region; composed frame, scaled, into graph
void fn_save_pcx();         // file, graph, name -> 1, 0 on failure
void fn_save_map();         // file, graph, name -> 1, 0 on failure
void fn_load_screen();      // name -> 0; loads a MAP/PCX, puts it as the background, unloads it

}  // namespace kemdx::render2d
