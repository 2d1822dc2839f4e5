// Start-up in its fixed order, the frame loop driver, and every way the player ends.
#include "runtime/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "library/library.h"
#include "library/resources.h"
#include "library/runtime_lib.h"
#include "media/media.h"
#include "mode8/mode8.h"
#include "pathfind/pathfind.h"
#include "platform/platform.h"
#include "render2d/render2d.h"
#include "runtime/bindings.h"
#include "runtime/frame.h"
#include "runtime/image.h"
#include "runtime/modes.h"
#include "runtime/options.h"
#include "runtime/text_table.h"
#include "vm/code_cache.h"
#include "vm/functions.h"
#include "vm/stop.h"
#include "vm/vm.h"

namespace kemdx::runtime {

extern const std::uint8_t sys_font_06x08[1536];

Runtime rt;

namespace L = mm::loc;
using vm::vm;

void restore_start_dir() {
    if (!rt.kempath.empty() && chdir(rt.kempath.c_str()) != 0) {
        // Nothing more can be done at this point; the run is ending anyway.
    }
}

void before_stop() {
    media::close_sound();
    platform::rvmode();
    platform::kbd_reset();
    restore_start_dir();
    platform::end_of_run();
}

void crea_cuad() {
    for (int j = 0; j < 64; j++)
        for (int i = 0; i < 64; i++) rt.cuad[64 * j + i] = (j - i) * (j - i);
}

// The built-in 6x8 font laid out like a loaded font file: a 256-entry table of
// {width, height, 0, pixel offset} at byte 1356, one byte per pixel from 5452.
void system_font() {
    static std::uint8_t block[17740];
    std::memset(block, 0, sizeof block);
    for (int c = 0; c < 256; c++) {
        std::int32_t rec[4] = {6, 8, 0, 5452 + 48 * c};
        std::memcpy(block + 1356 + 16 * c, rec, sizeof rec);
    }
    // The packed bitmap, most significant bit first, becomes one byte per pixel.
    std::uint8_t* pixels = block + 5452;
    for (int bit = 0; bit < 256 * 48; bit++) pixels[bit] = (sys_font_06x08[bit >> 3] >> (7 - (bit & 7))) & 1;
    library::lib.system_font = block;
}

void install_hooks() {
    vm::hooks.before_stop = before_stop;
    vm::hooks.clock = get_reloj;
    vm::hooks.release_object = mode8::object_destroy;
    render2d::hooks.advance_m8 = mode8::object_avance;
}

void lend_input_words() {
    std::int32_t* mem = vm.mem;
    platform::InputWords& in = platform::plat.in;
    in.shift_state = &mem[mm::shift_state];
    in.scan_code = &mem[mm::scan_code];
    in.ascii = &mem[mm::ascii];
    in.mouse_x = &mem[mm::mouse + mm::mouse_w::x];
    in.mouse_y = &mem[mm::mouse + mm::mouse_w::y];
    in.mouse_left = &mem[mm::mouse + mm::mouse_w::left];
    in.mouse_middle = &mem[mm::mouse + mm::mouse_w::middle];
    in.mouse_right = &mem[mm::mouse + mm::mouse_w::right];
    in.fps = &mem[mm::fps];
}

void reset_subsystems() {
    render2d::reset();
    system_font();  // font 0, which the library's reset installs
    // Graphic files, maps, fonts and texts; the resource lookup; path finding.
    library::reset();
    library::reset_files();
    pathfind::reset();
    mode8::reset();
}

void reset_all() {
    vm::reset();
    platform::plat = platform::Platform{};
    reset_subsystems();
}

void inicializacion() {
    install_hooks();
    lend_input_words();
    std::int32_t* mem = vm.mem;
    for (vm::SavedStack*& s : vm.stack) {
        std::free(s);
        s = nullptr;
    }
    vm.stack_free_hint = 1;

    // Process geometry.
    vm.iloc = mem[mm::local_template];
    vm.iloc_pub_len = mem[mm::public_len];
    vm.inicio_privadas = vm.iloc_pub_len;
    std::int32_t len = mem[mm::private_len] + mem[mm::public_len];
    vm.iloc_len = len + (len & 1);
    vm.imem = mem[mm::image_end];
    if ((vm.imem & 1) == 0) vm.imem++;

    crea_cuad();

    // The root block (never runs, adopts orphans) and the main process.
    vm.procesos = 1;
    vm.id_init = vm.imem;
    vm.imem += vm.iloc_len;
    vm.id_start = vm.id_end = vm.imem;
    if (vm.id_start > vm.imem_max - vm.iloc_len) vm::exer("no room for the first process");
    mem[vm.iloc + L::box_x1] = -1;
    for (std::int32_t b : {vm.id_init, vm.id_start}) {
        std::memcpy(&mem[b], &mem[vm.iloc], static_cast<size_t>(vm.iloc_pub_len) * 4);
        mem[b + L::id] = b;
        mem[b + L::id_scan] = b;
        mem[b + L::status] = mm::st_alive;
    }
    mem[vm.id_start + L::saved_ip] = mem[mm::entry_ip];
    mem[vm.id_init + L::son] = vm.id_start;
    mem[vm.id_start + L::father] = vm.id_init;

    reset_subsystems();
    // A new sequence each run; fast (test) runs repeat theirs.
    library::init_rnd(platform::plat.fast ? 0 : static_cast<std::int32_t>(std::time(nullptr)));

    detectar_vesa();

    if (!platform::alloc_screens(320, 200)) vm::exer("no memory for the screen buffers");
    platform::plat.vvga_an = platform::plat.vga_an;
    platform::plat.vvga_al = platform::plat.vga_al;
    platform::svmode();
    platform::plat.mouse_x = mem[mm::mouse + mm::mouse_w::x];
    platform::plat.mouse_y = mem[mm::mouse + mm::mouse_w::y];
    platform::reset_palette();

    std::memset(&mem[mm::dirinfo], 0, 1026 * 4);
    mem[mm::mouse + mm::mouse_w::z] = -512;
    mem[mm::mouse + mm::mouse_w::x] = platform::plat.vga_an / 2;
    mem[mm::mouse + mm::mouse_w::y] = platform::plat.vga_al / 2;
    mem[mm::mouse + mm::mouse_w::size] = 100;
    mem[mm::mouse + mm::mouse_w::speed] = 2;

    for (int i = 0; i < 10; i++) {
        std::int32_t* s = &mem[mm::scroll + 10 * i];
        s[0] = 512;
        s[2] = 200;
        s[4] = s[5] = -1;
        std::int32_t* m = &mem[mm::m7 + 7 * i];
        m[0] = 256;
        m[2] = 32;
        m[3] = 64;
        m[5] = 256;
        mem[mm::m8 + 4 * i] = 256;
    }

    // Timing: 24 frames per second until the program says otherwise.
    vm.reloj = vm.ultimo_reloj = 0;
    vm.o_reloj = 0;
    vm.ireloj = vm.freloj = 100.0 / 24;
    vm.dfps = 24;
    vm.max_saltos = 0;
    vm.nomitidos = 0;
    vm.saltar_volcado = vm.volcados_saltados = 0;
    vm.ffps = 24.0f;
    vm.frames = 0;

    platform::start_palette();
    library::follow_palette();
    library::busca_packfile();
    media::InitSound();
}

void finalizacion() {
    platform::fade_out_now();
    media::close_sound();
    platform::rvmode();
    platform::kbd_reset();
    library::closefiles();
    platform::end_of_run();
}

void interprete() {
    inicializacion();
    while (vm.procesos != 0) {
        if ((platform::plat.key[1] && platform::plat.key[29]) || platform::plat.alt_x) break;
        if (platform::stop_signalled()) break;
        mainloop();
    }
    finalizacion();
}

void fn_exit() {
    std::int32_t status = vm::args(1)[0];
    vm::stop_player(status);
}

std::string own_path(const char* argv0) {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return p.string();
    return argv0 ? argv0 : "";
}

[[noreturn]] void refuse(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "kemdx: %s%s%s\n", file.c_str(), file.empty() ? "" : ": ", why.c_str());
    restore_start_dir();
    throw vm::PlayerExit{vm::exit_status};
}

int player_main(int argc, char** argv) {
    try {
        std::string self = own_path(argc > 0 ? argv[0] : nullptr);
        Trailer tr;
        std::int64_t self_len = 0;
        bool appended = read_trailer(self, &tr, &self_len);
        // A stand-alone game hands every argument to the game; otherwise the
        // options come first, then the program, then the game's arguments.
        int program = 0;
        if (!appended) {
            CommandLine cl = parse_command_line(argc, argv);
            if (cl.status >= 0) return cl.status;
            program = cl.program;
        }
        if (std::string bad = check_environment(); !bad.empty()) {
            std::fprintf(stderr, "kemdx: %s\n", bad.c_str());
            return usage_status;
        }
        library::files.zip_trace = std::getenv("KEMDX_VERBOSE") && std::strcmp(std::getenv("KEMDX_VERBOSE"), "1") == 0;
        // The plain loop looks every instruction up as it runs: the reference
        // the decoded loop is checked against, for a game that seems to run
        // differently.
        if (const char* v = std::getenv("KEMDX_INTERPRETER"); v && *v) vm::code_cache.plain = std::strcmp(v, "plain") == 0;

        platform::install_stop_signals();
        platform::init();
        char cwd[4096];
        rt.kempath = getcwd(cwd, sizeof cwd) ? cwd : "";
        platform::host.start_dir = rt.kempath;

        inicializa_textos(self);
        if (!appended && program == 0) refuse("", "usage: kemdx [OPTIONS] PROGRAM [GAME ARGUMENTS...] (kemdx --help)");
        // The game's arguments begin with the program's own name, as they
        // always have; the player's options are not among them.
        const int game_argc = appended ? argc - 1 : argc - program;
        char** const game_argv = appended ? argv + 1 : argv + program;

        std::string file = appended ? self : argv[program];
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) refuse(file, "is a folder, not a program");
        FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) refuse(file, std::string("cannot open the program: ") + std::strerror(errno));
        std::int64_t start = 0, end = 0;
        if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
        if (appended) {
            start = end - static_cast<std::int64_t>(tr.program_len) - tr.pack_len - 10;
            if (start < 0) {
                std::fclose(f);
                refuse(file, "damaged trailer: lengths larger than the file");
            }
            end = start + tr.program_len;
            if (tr.pack_len != 0) {
                library::files.datastartpos = start + tr.program_len;
                library::files.exebin = self;
            }
        }
        if (end < start) end = start;
        if (end - start > max_program_bytes()) {
            std::fclose(f);
            refuse(file, "too large to be a program (" + std::to_string(end - start) + " bytes)");
        }
        std::vector<std::uint8_t> data(static_cast<size_t>(end - start));
        bool read_ok = std::fseek(f, static_cast<long>(start), SEEK_SET) == 0 &&
                       std::fread(data.data(), 1, data.size(), f) == data.size();
        std::fclose(f);
        if (!read_ok) refuse(file, std::string("cannot read the program: ") + std::strerror(errno ? errno : EIO));

        std::string why = load_program(data.data(), data.size());
        if (!why.empty()) refuse(file, why);
        data.clear();
        data.shrink_to_fit();

        // The game works in its own folder (a stand-alone game: the bundle's),
        // wherever the player was started from.
        std::error_code ec;
        std::filesystem::path folder = std::filesystem::absolute(file, ec).parent_path();
        if (!ec && !folder.empty() && chdir(folder.c_str()) != 0)
            refuse(folder.string(), std::string("cannot enter the game's folder: ") + std::strerror(errno));
        if (appended && argc < 2 && chdir("resources") != 0) {
            // A game without a resources folder runs from its own folder.
        }

        copy_arguments(game_argc, game_argv);
        bind_all_functions();
        platform::kbd_init();
        vm.mem[mm::joy_present] = platform::open_joystick();

        interprete();
        restore_start_dir();
        return vm::exit_status;
    } catch (const vm::PlayerExit& e) {
        return e.status;
    }
}

}  // namespace kemdx::runtime
