// One frame: input, removals, timers, frame rate, pacing; the processes; then
// the picture in depth order, the palette step and the dump.
#include <algorithm>
#include <cmath>

#include "mode8/mode8.h"
#include "platform/platform.h"
#include "render2d/render2d.h"
#include "runtime/frame.h"
#include "vm/stop.h"
#include "vm/vm.h"

namespace kemdx::runtime {

using vm::vm;
namespace L = mm::loc;

DrawCheck draw_check;

std::int32_t get_reloj() {
    std::int32_t t = static_cast<std::int32_t>(platform::ticks() / 10);
    vm.reloj += t - vm.o_reloj;
    vm.o_reloj = t;
    return vm.reloj;
}

void frame_start() {
    std::int32_t* mem = vm.mem;
    mem[mm::ascii] = 0;
    mem[mm::scan_code] = 0;
    platform::tecla();

    for (std::int32_t p = vm.id_start; p <= vm.id_end; p += vm.iloc_len)
        if (mem[p + L::status] == mm::st_killed) vm::elimina_proceso(p);

    for (int i = 0; i < 10; i++) mem[mm::timer + i] += get_reloj() - vm.ultimo_reloj;

    std::int32_t clock = get_reloj();
    if (clock > vm.ultimo_reloj) {
        vm.ffps = (vm.ffps * 9.0f + 100.0f / static_cast<float>(clock - vm.ultimo_reloj)) / 10.0f;
        mem[mm::fps] = static_cast<std::int32_t>(vm.ffps);
    }
    vm.ultimo_reloj = clock;

    // Pacing: more than a third of a frame late, skip drawing (up to max_saltos
    // frames in a row) or drop the lost time; otherwise wait for the due time.
    std::int32_t now = clock;
    if (now > vm.freloj + vm.ireloj / 3) {
        if (vm.volcados_saltados < vm.max_saltos) {
            vm.volcados_saltados++;
            vm.saltar_volcado = 1;
            vm.freloj += vm.ireloj;
        } else {
            vm.freloj = now + vm.ireloj;
            vm.volcados_saltados = 0;
            vm.saltar_volcado = 0;
        }
    } else {
        std::int32_t due = static_cast<std::int32_t>(vm.freloj);
        while ((clock = get_reloj()) < due) {
            std::uint32_t left = static_cast<std::uint32_t>(due - clock);
            // In fast mode the clock jumps to the due time; otherwise sleep in
            // short steps and look again, so the frame starts on time.
            platform::delay(platform::plat.fast ? left * 10 : (left > 1 ? (left - 1) * 10 : 1));
        }
        vm.volcados_saltados = 0;
        vm.saltar_volcado = 0;
        vm.freloj += vm.ireloj;
    }

    for (std::int32_t p = vm.id_start; p <= vm.id_end; p += vm.iloc_len) mem[p + L::executed] = 0;
    vm.id_old = vm.id_start;
    platform::readmouse();
}

namespace {

// What the depth-sorted loop picked in one round.
enum class Pick { none, process, mode7, scroll, texts };

void step_mode8() {
    std::int32_t* mem = vm.mem;
    for (std::int32_t p = vm.id_start; p <= vm.id_end; p += vm.iloc_len) {
        std::int32_t* b = &mem[p];
        if (b[L::status] == mm::st_free) continue;
        if (b[L::coord_type] == 3 && b[L::old_coord_type] != 3) {
            b[L::m8_object] = mode8::create_object(p);
            if (b[L::m8_object] == -1) {
                vm::elimina_proceso(p);
                continue;
            }
        } else if (b[L::coord_type] != 3 && b[L::old_coord_type] == 3) {
            mode8::object_destroy(b[L::m8_object]);
            b[L::m8_object] = -1;
        }
        b[L::old_coord_type] = b[L::coord_type];
        if (b[L::coord_type] == 3) mode8::object_data_input(p);
    }
    mode8::loop_mode8();
    for (std::int32_t p = vm.id_start; p <= vm.id_end; p += vm.iloc_len)
        if (mem[p + L::status] != mm::st_free && mem[p + L::coord_type] == 3)
            mode8::object_data_output(p);
}

bool drawable(const std::int32_t* b) {
    return (b[L::status] == mm::st_alive || b[L::status] == mm::st_frozen) && b[L::coord_type] == 0 &&
           b[L::executed] == 0;
}

// Key of a drawable process: the greatest z first, the lower block among equals.
std::uint64_t depth_key(std::int32_t z, std::int32_t p) {
    const std::uint64_t rank = static_cast<std::uint64_t>(static_cast<std::int64_t>(INT32_MAX) - z);
    return rank << 32 | static_cast<std::uint32_t>(p);
}

// The drawable processes in drawing order, sorted once per frame: no program
// code runs while the layers are drawn, so the order of the processes among
// themselves cannot change, and each round takes the head. (Reused from
// frame to frame; it holds at most one entry per block.)
struct DepthQueue {
    std::vector<std::uint64_t> keys;
    std::size_t next = 0;
};
DepthQueue depth_queue;

void sort_drawable(DepthQueue& q) {
    const std::int32_t* mem = vm.mem;
    q.keys.clear();
    q.next = 0;
    bool in_order = true;
    std::uint64_t last = 0;
    for (std::int32_t p = vm.id_start; p <= vm.id_end; p += vm.iloc_len) {
        if (!drawable(&mem[p])) continue;
        const std::uint64_t k = depth_key(mem[p + L::z], p);
        in_order = in_order && k > last;
        last = k;
        q.keys.push_back(k);
    }
    if (!in_order) std::sort(q.keys.begin(), q.keys.end());
}

// The farthest process not drawn yet, or 0. Entries whose process is no
// longer drawable are dropped; should a drawing routine ever change a z, the
// sorted order is no longer trusted and the plain pick takes over.
std::int32_t next_drawable(DepthQueue& q, bool* plain) {
    const std::int32_t* mem = vm.mem;
    while (q.next < q.keys.size()) {
        const std::uint64_t k = q.keys[q.next];
        const std::int32_t p = static_cast<std::int32_t>(static_cast<std::uint32_t>(k));
        const std::int32_t* b = &mem[p];
        if (p > vm.id_end || !drawable(b)) {
            q.next++;
            continue;
        }
        if (depth_key(b[L::z], p) != k) {
            *plain = true;
            return 0;
        }
        return p;
    }
    return 0;
}

void draw_layers(bool reference_scan, std::vector<std::int32_t>* order) {
    using render2d::layers;
    std::int32_t* mem = vm.mem;
    bool texts_done = false, pointer_done = false, drawings_done = false;
    bool plain = reference_scan;
    if (!plain) sort_drawable(depth_queue);
    for (;;) {
        bool acted = false;
        Pick pick = Pick::none;
        std::int32_t chosen = 0;
        std::int32_t max = INT32_MIN;
        // a. The farthest process: the head of the sorted queue, or the plain
        // pick (every block; a later block wins only with a greater z).
        if (!plain) {
            if (std::int32_t p = next_drawable(depth_queue, &plain)) {
                pick = Pick::process;
                chosen = p;
                max = mem[p + L::z];
            }
        }
        if (plain) {
            for (std::int32_t p = vm.id_start; p <= vm.id_end; p += vm.iloc_len) {
                const std::int32_t* b = &mem[p];
                if (drawable(b) && (pick == Pick::none || b[L::z] > max)) {
                    pick = Pick::process;
                    chosen = p;
                    max = b[L::z];
                }
            }
        }
        for (int i = 0; i < render2d::max_windows; i++) {
            const render2d::Window& w = layers.im7[i];
            std::int32_t z = mem[mm::m7 + 7 * i];
            if (w.active && !w.drawn && z >= max) {
                pick = Pick::mode7;
                chosen = i;
                max = z;
            }
        }
        for (int i = 0; i < render2d::max_windows; i++) {
            const render2d::Window& w = layers.iscroll[i];
            std::int32_t z = mem[mm::scroll + 10 * i];
            if (w.active && !w.drawn && z >= max) {
                pick = Pick::scroll;
                chosen = i;
                max = z;
            }
        }
        if (!texts_done && mem[mm::text_z] >= max) {
            pick = Pick::texts;
            max = mem[mm::text_z];
        }
        bool draw_pointer = false, draw_drawings = false;
        std::int32_t mouse_z = mem[mm::mouse + mm::mouse_w::z];
        if (!pointer_done && mouse_z >= max) {
            max = mouse_z;
            if (mouse_z > mem[mm::draw_z] || drawings_done)
                draw_pointer = true;
            else
                draw_drawings = true;
        } else if (!drawings_done && max <= mem[mm::draw_z]) {
            draw_drawings = true;
        }

        if (draw_drawings) {
            if (order) order->push_back(draw_item_drawings);
            if (render2d::any_drawing()) render2d::pinta_drawings();
            drawings_done = true;
            acted = true;
        } else if (draw_pointer) {
            if (order) order->push_back(draw_item_pointer);
            platform::readmouse();
            layers.x1s = -1;
            std::int32_t saved = vm.v_function;
            vm.v_function = -1;  // errors while drawing the pointer are ignored
            render2d::draw_pointer();
            vm.v_function = saved;
            pointer_done = true;
            acted = true;
        } else {
            if (order && pick != Pick::none)
                order->push_back(pick == Pick::texts    ? draw_item_texts
                                 : pick == Pick::scroll ? draw_item_scroll - chosen
                                 : pick == Pick::mode7  ? draw_item_mode7 - chosen
                                                        : chosen);
            switch (pick) {
            case Pick::none: break;
            case Pick::texts:
                if (render2d::any_text()) {
                    for (int k = 0; k < mm::temp_string_count; k++)
                        vm.memb[4 * static_cast<std::int64_t>(vm.nullstring[k])] = 0;
                    render2d::pinta_textos(0);
                }
                texts_done = true;
                acted = true;
                break;
            case Pick::scroll:
                layers.iscroll[chosen].drawn = 1;
                render2d::draw_scroll(chosen);
                acted = true;
                break;
            case Pick::mode7:
                render2d::pinta_m7(chosen);
                layers.im7[chosen].drawn = 1;
                acted = true;
                break;
            case Pick::process: {
                std::int32_t* b = &mem[chosen];
                if (b[L::graph] > 0 || b[L::angle_table] > 0) {
                    std::int32_t saved = vm.id;
                    vm.id = chosen;
                    render2d::pinta_sprite();
                    vm.id = saved;
                }
                b[L::executed] = 1;
                if (!plain) depth_queue.next++;
                acted = true;
                break;
            }
            }
        }
        if (!acted) break;
    }
}

void register_rectangles() {
    using render2d::layers;
    std::int32_t* mem = vm.mem;
    for (std::int32_t p = vm.id_start; p <= vm.id_end; p += vm.iloc_len) {
        const std::int32_t* b = &mem[p];
        if (b[L::box_x1] != -1)
            platform::volcado_parcial(b[L::box_x0], b[L::box_y0], b[L::box_x1] - b[L::box_x0] + 1,
                                      b[L::box_y1] - b[L::box_y0] + 1);
    }
    for (int i = 0; i < render2d::max_windows; i++) {
        const render2d::Window& m = layers.im7[i];
        if (m.active) platform::volcado_parcial(m.x, m.y, m.an, m.al);
        const render2d::Window& s = layers.iscroll[i];
        if (s.active) platform::volcado_parcial(s.x, s.y, s.an, s.al);
    }
    if (layers.x1s != -1)
        platform::volcado_parcial(layers.x0s, layers.y0s, layers.x1s - layers.x0s + 1,
                                  layers.y1s - layers.y0s + 1);
    render2d::register_text_boxes();
}

}  // namespace

void frame_end() {
    using render2d::layers;
    std::int32_t* mem = vm.mem;
    platform::set_mouse_if_moved();
    if (vm.saltar_volcado == 1) return;

    std::int32_t restore_type = mem[mm::restore_type];
    if (restore_type == 0 || restore_type == 1) {
        // A scroll window covering the whole screen repaints every pixel anyway.
        const render2d::Window& s0 = layers.iscroll[0];
        bool full_scroll = s0.active && s0.x == 0 && s0.y == 0 && s0.an == platform::plat.vga_an &&
                           s0.al == platform::plat.vga_al;
        if (!full_scroll) platform::restore(vm.old_restore_type == 0);
    }

    step_mode8();

    for (std::int32_t p = vm.id_start; p <= vm.id_end; p += vm.iloc_len) {
        mem[p + L::executed] = 0;
        mem[p + L::box_x1] = -1;
    }
    for (int i = 0; i < render2d::max_windows; i++) layers.im7[i].drawn = layers.iscroll[i].drawn = 0;

    draw_layers(draw_check.reference_scan, draw_check.order);

    mem[mm::fading] = platform::palette_step();

    platform::volcado();

    if (!(mem[mm::dump_type] != 0 && restore_type != 0)) register_rectangles();
}

void mainloop() {
    if (platform::splash_wait()) return;  // the start-up splash: input only
    vm.error_oka = 0;
    frame_start();
    vm.old_restore_type = vm.mem[mm::restore_type];
    vm::run_processes();
    frame_end();
    vm.frames++;
    if (platform::plat.max_frames > 0 && vm.frames >= platform::plat.max_frames) platform::plat.alt_x = 1;
    if (vm.error_oka != 0) {
        vm.v_function = -2;
        vm::e(vm.error_oka);
    }
}

}  // namespace kemdx::runtime
