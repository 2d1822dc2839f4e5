#include "render2d/render2d.h"

namespace kemdx::render2d {

Layers layers;

void reset() { layers = Layers{}; }

// The drawers are not part of this build yet: the layers exist but draw nothing.
void pinta_sprite() {}
void draw_scroll(int) {}
void pinta_m7(int) {}
bool any_text() { return false; }
void pinta_textos(int) {}
void register_text_boxes() {}
bool any_drawing() { return false; }
void pinta_drawings() {}
void draw_pointer() { layers.x1s = -1; }

}  // namespace kemdx::render2d
