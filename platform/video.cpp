// Video output. This build has no window yet: frames are composed and dropped.
#include "platform/platform.h"

namespace kemdx::platform {

void svmode() {}
void rvmode() {}
void restore(bool) {}
void volcado() {}
void volcado_parcial(int, int, int, int) {}
int palette_step() { return 0; }
void fade_out_now() {}
void set_mouse_if_moved() {}
void readmouse() {}
void end_of_run() {}
void bind_functions() {}

}  // namespace kemdx::platform
