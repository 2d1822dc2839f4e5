// Word positions shared with compiled programs: the header, the predefined
// globals and the locals of a process block. The compiler fixes them, so they
// are the program's interface and never move.
#pragma once
#include <cstdint>

namespace kemdx::mm {

// Header words (copied from the ten header words of the compiled program).
inline constexpr int image_kind = 0;
inline constexpr int entry_ip = 1;
inline constexpr int local_template = 2;
inline constexpr int max_processes = 3;
inline constexpr int private_len = 5;
inline constexpr int public_len = 6;
inline constexpr int image_end = 8;
inline constexpr int image_bytes = 9;  // overwritten by the first word of the image

// Predefined global blocks (first word of each).
inline constexpr int mouse = 9;          // 14 words
inline constexpr int scroll = 23;        // 10 windows x 10 words
inline constexpr int m7 = 123;           // 10 windows x 7 words
inline constexpr int joy = 193;          // 8 words
inline constexpr int setup = 201;        // 11 words
inline constexpr int net = 212;          // 9 words, unused
inline constexpr int m8 = 221;           // 10 views x 4 words
inline constexpr int dirinfo = 261;      // 1026 words
inline constexpr int fileinfo = 1287;    // 146 words
inline constexpr int video_modes = 1433; // 96 words

// Predefined single globals.
inline constexpr int timer = 1529;  // ten counters
inline constexpr int text_z = 1539;
inline constexpr int fading = 1540;
inline constexpr int shift_state = 1541;
inline constexpr int ascii = 1542;
inline constexpr int scan_code = 1543;
inline constexpr int joy_present = 1545;
inline constexpr int restore_type = 1546;
inline constexpr int dump_type = 1547;
inline constexpr int max_process_time = 1548;
inline constexpr int fps = 1549;
inline constexpr int argc = 1550;
inline constexpr int argv = 1551;  // ten words
inline constexpr int vsync = 1593;
inline constexpr int draw_z = 1594;
inline constexpr int num_video_modes = 1595;
inline constexpr int unit_size = 1596;
inline constexpr int first_program_word = 1597;  // the compiled program's own data starts here

// Mouse block (offsets from `mouse`).
namespace mouse_w {
inline constexpr int x = 0, y = 1, z = 2, file = 3, graph = 4, angle = 5, size = 6, flags = 7,
                     region = 8, left = 9, middle = 10, right = 11, cursor = 12, speed = 13;
}

// Process block locals (offsets from the block address, which is the process id).
namespace loc {
inline constexpr int id = 0;
inline constexpr int id_scan = 1;
inline constexpr int process_type = 2;
inline constexpr int type_scan = 3;
inline constexpr int status = 4;
inline constexpr int param_count = 5;
inline constexpr int param_ptr = 6;
inline constexpr int saved_ip = 7;
inline constexpr int saved_stack = 8;
inline constexpr int executed = 9;
inline constexpr int painted = 10;
inline constexpr int m8_object = 11;
inline constexpr int old_coord_type = 12;
inline constexpr int frame_percent = 13;
inline constexpr int box_x0 = 14;
inline constexpr int box_y0 = 15;
inline constexpr int box_x1 = 16;
inline constexpr int box_y1 = 17;
inline constexpr int function_depth = 18;
inline constexpr int caller = 19;
inline constexpr int father = 20;
inline constexpr int son = 21;
inline constexpr int younger_sibling = 22;
inline constexpr int older_sibling = 23;
inline constexpr int priority = 24;
inline constexpr int coord_type = 25;
inline constexpr int x = 26;
inline constexpr int y = 27;
inline constexpr int z = 28;
inline constexpr int graph = 29;
inline constexpr int flags = 30;
inline constexpr int size = 31;
inline constexpr int angle = 32;
inline constexpr int region = 33;
inline constexpr int file = 34;
inline constexpr int angle_table = 35;
inline constexpr int height = 36;
inline constexpr int window_mask = 37;
inline constexpr int resolution = 38;
inline constexpr int radius = 39;
inline constexpr int m8_wall = 40;
inline constexpr int m8_sector = 41;
inline constexpr int m8_next_sector = 42;
inline constexpr int m8_step = 43;
inline constexpr int count = 44;  // predefined public locals
}  // namespace loc

// Process status values.
enum Status : std::int32_t { st_free = 0, st_killed = 1, st_alive = 2, st_asleep = 3, st_frozen = 4 };

// Layout above imem_max (word offsets from imem_max).
inline constexpr int temp_string_words = 258;  // marker + 257 words of text
inline constexpr int temp_string_count = 4;
inline constexpr std::int32_t temp_string_marker = static_cast<std::int32_t>(0xDAD00402u);
inline constexpr int args_area = 1032;         // 258 words for all argument strings
inline constexpr int args_words = 258;
inline constexpr int filenames_area = 1290;    // 16400 bytes
inline constexpr int above_words = 5390;       // 21560 bytes above imem_max
inline constexpr std::uint32_t string_header = 0xDAD00000u;  // + capacity in characters

// One entry of the name tables below: used by the assembler and disassembler so
// programs can name the predefined globals and locals.
struct NamedWord {
    const char* name;
    int word;
};

inline constexpr NamedWord global_names[] = {
    {"mouse", mouse}, {"scroll", scroll}, {"m7", m7}, {"joy", joy}, {"setup", setup},
    {"net", net}, {"m8", m8}, {"dirinfo", dirinfo}, {"fileinfo", fileinfo},
    {"video_modes", video_modes}, {"timer", timer}, {"text_z", text_z}, {"fading", fading},
    {"shift_state", shift_state}, {"ascii", ascii}, {"scan_code", scan_code},
    {"joy_present", joy_present}, {"restore_type", restore_type}, {"dump_type", dump_type},
    {"max_process_time", max_process_time}, {"fps", fps}, {"argc", argc}, {"argv", argv},
    {"vsync", vsync}, {"draw_z", draw_z}, {"num_video_modes", num_video_modes},
    {"unit_size", unit_size},
};

inline constexpr NamedWord local_names[] = {
    {"id", loc::id}, {"id_scan", loc::id_scan}, {"process_type", loc::process_type},
    {"type_scan", loc::type_scan}, {"status", loc::status}, {"param_count", loc::param_count},
    {"param_ptr", loc::param_ptr}, {"saved_ip", loc::saved_ip}, {"saved_stack", loc::saved_stack},
    {"executed", loc::executed}, {"painted", loc::painted}, {"m8_object", loc::m8_object},
    {"old_coord_type", loc::old_coord_type}, {"frame_percent", loc::frame_percent},
    {"box_x0", loc::box_x0}, {"box_y0", loc::box_y0}, {"box_x1", loc::box_x1},
    {"box_y1", loc::box_y1}, {"function_depth", loc::function_depth}, {"caller", loc::caller},
    {"father", loc::father}, {"son", loc::son}, {"younger_sibling", loc::younger_sibling},
    {"older_sibling", loc::older_sibling}, {"priority", loc::priority},
    {"coord_type", loc::coord_type}, {"x", loc::x}, {"y", loc::y}, {"z", loc::z},
    {"graph", loc::graph}, {"flags", loc::flags}, {"size", loc::size}, {"angle", loc::angle},
    {"region", loc::region}, {"file", loc::file}, {"angle_table", loc::angle_table},
    {"height", loc::height}, {"window_mask", loc::window_mask}, {"resolution", loc::resolution},
    {"radius", loc::radius}, {"m8_wall", loc::m8_wall}, {"m8_sector", loc::m8_sector},
    {"m8_next_sector", loc::m8_next_sector}, {"m8_step", loc::m8_step},
};
static_assert(sizeof(local_names) / sizeof(local_names[0]) == loc::count);

// Defaults the compiler writes into the local template (all others 0).
inline void template_defaults(std::int32_t* t) {
    for (int i = 0; i < loc::count; i++) t[i] = 0;
    t[loc::status] = st_alive;
    t[loc::m8_object] = -1;
    t[loc::size] = 100;
    t[loc::height] = 1;
    t[loc::m8_wall] = t[loc::m8_sector] = t[loc::m8_next_sector] = -1;
    t[loc::m8_step] = 32;
}

}  // namespace kemdx::mm
