#include "mode8/mode8.h"

#include "vm/functions.h"

namespace kemdx::mode8 {

namespace {

void bind_mode8_functions() {
    vm::bind_routine(vm::fn_load_wld, fn_load_wld);
    vm::bind_routine(vm::fn_start_mode8, fn_start_mode8);
    vm::bind_routine(vm::fn_stop_mode8, fn_stop_mode8);
    vm::bind_routine(vm::fn_go_to_flag, fn_go_to_flag);
    vm::bind_routine(vm::fn_set_sector_height, fn_set_sector_height);
    vm::bind_routine(vm::fn_get_sector_height, fn_get_sector_height);
    vm::bind_routine(vm::fn_set_point_m8, fn_set_point_m8);
    vm::bind_routine(vm::fn_get_point_m8, fn_get_point_m8);
    vm::bind_routine(vm::fn_set_fog, fn_set_fog);
    vm::bind_routine(vm::fn_set_sector_texture, fn_set_sector_texture);
    vm::bind_routine(vm::fn_get_sector_texture, fn_get_sector_texture);
    vm::bind_routine(vm::fn_set_wall_texture, fn_set_wall_texture);
    vm::bind_routine(vm::fn_get_wall_texture, fn_get_wall_texture);
    vm::bind_routine(vm::fn_set_env_color, fn_set_env_color);
}

}  // namespace

void bind_functions() { bind_mode8_functions(); }

}  // namespace kemdx::mode8
