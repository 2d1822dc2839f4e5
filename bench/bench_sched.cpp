// Frames that scale: the cost of one process-frame (a process running a few
// instructions and FRAME, then its turn in the frame end's drawing loop) at
// 500 to 4000 processes, with the scheduler's kept order and the frame end's
// sorted depth order, and with the plain scans of every block for comparison.
// Each figure is also given in units of one VM instruction of the integer
// loop (bench/loop.asm) measured in the same run.
//
//   build/bench/bench_sched [--quick]
//
// Runs in fast mode with the dummy video and audio drivers. Times are the
// main thread's processor time (the machine is shared: wall time would count
// other programs' turns): the loop's is the best of several whole runs, a
// frame's the median of several hundred frames timed one by one after the
// processes have been created.
// A frame also costs the same fixed work at any number of processes (the
// dump to the window above all); it is measured with the main process alone,
// and the figures are given both including it (spread over the processes)
// and beyond it (the cost of one more process in a frame).
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "render2d/render2d.h"
#include "runtime/bindings.h"
#include "runtime/frame.h"
#include "runtime/image.h"
#include "runtime/startup.h"
#include "tools/assembler.h"
#include "vm/run_order.h"
#include "vm/stop.h"
#include "vm/vm.h"

namespace {

using namespace kemdx;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<std::uint8_t> assemble(const std::string& source) {
    tools::AsmResult r = tools::assemble(source, "bench");
    if (!r.ok) {
        std::fprintf(stderr, "bench_sched: %s\n", r.error.c_str());
        std::exit(1);
    }
    return r.program;
}

// Runs a program for at most `frames` frames; returns the seconds it took.
double run(const std::vector<std::uint8_t>& program, int frames, bool plain) {
    vm::reset();
    platform::plat = platform::Platform{};
    platform::plat.fast = true;
    render2d::reset();
    double seconds = 0;
    try {
        const std::string why = runtime::load_program(program.data(), program.size());
        if (!why.empty()) {
            std::fprintf(stderr, "bench_sched: %s\n", why.c_str());
            std::exit(1);
        }
        platform::plat.max_frames = frames;
        runtime::copy_arguments(0, nullptr);
        runtime::bind_all_functions();
        vm::run_order.reference_scan = plain;
        runtime::draw_check.reference_scan = plain;
        const double t0 = cpu_seconds();
        try {
            runtime::interprete();
        } catch (const vm::PlayerExit&) {
        }
        seconds = cpu_seconds() - t0;
    } catch (const vm::PlayerExit&) {
        std::fprintf(stderr, "bench_sched: the program stopped while loading\n");
        std::exit(1);
    }
    vm::reset_run_order();
    runtime::draw_check = runtime::DrawCheck{};
    return seconds;
}

double best(int reps, const std::vector<std::uint8_t>& program, int frames, bool plain) {
    double b = 1e30;
    for (int i = 0; i < reps; i++) b = std::min(b, run(program, frames, plain));
    return b;
}

// The median time of one frame, in milliseconds, over `frames` frames.
double median_frame_ms(const std::vector<std::uint8_t>& program, int frames, bool plain) {
    vm::reset();
    platform::plat = platform::Platform{};
    platform::plat.fast = true;
    render2d::reset();
    std::vector<double> t;
    try {
        const std::string why = runtime::load_program(program.data(), program.size());
        if (!why.empty()) {
            std::fprintf(stderr, "bench_sched: %s\n", why.c_str());
            std::exit(1);
        }
        runtime::copy_arguments(0, nullptr);
        runtime::bind_all_functions();
        vm::run_order.reference_scan = plain;
        runtime::draw_check.reference_scan = plain;
        runtime::inicializacion();
        while (vm::vm.frames < 3) runtime::mainloop();  // the start-up splash, then the creations
        for (int i = 0; i < frames; i++) {
            const double t0 = cpu_seconds();
            runtime::mainloop();
            t.push_back(cpu_seconds() - t0);
        }
    } catch (const vm::PlayerExit&) {
        std::fprintf(stderr, "bench_sched: the program stopped\n");
        std::exit(1);
    }
    vm::reset_run_order();
    runtime::draw_check = runtime::DrawCheck{};
    std::sort(t.begin(), t.end());
    return t[t.size() / 2] * 1e3;
}

// n processes (the main one included) that each move and yield: 10
// instructions a frame; no graphic, so each is only picked by the drawing loop.
// With `opaque`, each also calls a runtime function that the kept order
// cannot follow (itoa: it may write anywhere, as far as the order knows).
std::string movers(int n, bool opaque = false) {
    std::ostringstream s;
    s << "main:\n    TYPE 1\n    PARAMS 0\n    PUSHLOCALADDR 44\n    PUSH " << n - 1 << "\n    ASSIGNDROP\n"
      << "make:\n    PUSHLOCAL 44\n    PUSH 0\n    GT\n    JUMPF idle\n    CALLP mover\n    DROP\n"
      << "    PUSHLOCALADDR 44\n    POSTDEC\n    DROP\n    JUMP make\n"
      << "idle:\n    FRAME\n    JUMP idle\n"
      << ".private 2\n"
      << ".process mover, 2\n    PARAMS 0\n"
      << "move:\n    PUSHLOCALADDR x\n    PUSH 1\n    ADDASSIGN\n    DROP\n"
      << "    PUSHLOCALADDR y\n    PUSH 2\n    ADDASSIGN\n    DROP\n"
      << (opaque ? "    PUSH 7\n    CALLFDROP itoa\n" : "") << "    FRAME\n    JUMP move\n";
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const int reps = quick ? 2 : 5;

    // The integer loop: 15 instructions per iteration plus 14.
    std::ifstream in(KEMDX_BENCH_DIR "/loop.asm");
    std::stringstream text;
    text << in.rdbuf();
    std::string loop = text.str();
    const long iterations = quick ? 2000000 : 10000000;
    const std::string equ = ".equ iterations, 100000000";
    const std::size_t at = loop.find(equ);
    if (at == std::string::npos) {
        std::fprintf(stderr, "bench_sched: no iteration count in loop.asm\n");
        return 1;
    }
    loop.replace(at, equ.size(), ".equ iterations, " + std::to_string(iterations));
    const auto loop_program = assemble(loop);
    // Measured again at the end, the best of both kept: the machine's load moves it.
    double loop_s = best(reps, loop_program, 0, false);
    auto instr_ns = [&] { return loop_s * 1e9 / (15.0 * iterations + 14); };

    // Milliseconds per frame of the program with n processes.
    auto frame_ms = [&](int n, bool plain) {
        return median_frame_ms(assemble(movers(n)), plain ? (n >= 2000 ? 31 : 101) : (quick ? 101 : 301), plain);
    };
    // The kept orders in rounds over all sizes, the best median of each kept:
    // a burst of load then spoils one round, not one size.
    const int sizes[] = {1, 500, 1000, 2000, 4000};
    double kept[5];
    std::fill(kept, kept + 5, 1e30);
    for (int round = 0; round < reps; round++)
        for (int i = 0; i < 5; i++) kept[i] = std::min(kept[i], frame_ms(sizes[i], false));
    const double base_ms = kept[0];
    struct Row {
        int n;
        bool plain;
        double ms;
    };
    std::vector<Row> rows;
    for (int i = 1; i < 5; i++) {
        rows.push_back({sizes[i], false, kept[i]});
        rows.push_back({sizes[i], true, frame_ms(sizes[i], true)});
    }
    loop_s = std::min(loop_s, best(reps, loop_program, 0, false));

    std::printf("integer loop: %.3f ns per VM instruction (%ld iterations, %.3f s)\n", instr_ns(), iterations, loop_s);
    std::printf("frame with the main process alone: %.3f ms (%.0f instructions)\n\n", base_ms,
                base_ms * 1e6 / instr_ns());

    std::printf("%6s  %-5s %9s | %12s %8s %7s | %12s %8s %7s\n", "procs", "order", "ms/frame", "ns/proc",
                "instr", "vs1000", "ns/proc more", "instr", "vs1000");
    double at_1000[2][2] = {};
    for (const Row& r : rows) {
        {
            const int n = r.n, plain = r.plain;
            const double ms = r.ms;
            const double per[2] = {ms * 1e6 / n, (ms - base_ms) * 1e6 / (n - 1)};
            std::printf("%6d  %-5s %9.3f", n, plain ? "scan" : "kept", ms);
            for (int k = 0; k < 2; k++) {
                if (n == 1000) at_1000[plain][k] = per[k];
                std::printf(" | %12.1f %8.1f ", per[k], per[k] / instr_ns());
                if (at_1000[plain][k] > 0)
                    std::printf("%7.2f", per[k] / at_1000[plain][k]);
                else
                    std::printf("%7s", "-");
            }
            std::printf("\n");
        }
    }

    // The worst case for the kept order: every process makes it stale.
    std::printf("\nevery process also calling itoa (the order re-sorted, then the plain scan):\n");
    for (int n : {1000, 4000})
        for (int plain = 0; plain < 2; plain++) {
            const double ms = median_frame_ms(assemble(movers(n, true)), n >= 2000 ? 31 : 101, plain != 0);
            std::printf("%6d  %-5s %9.3f\n", n, plain ? "scan" : "kept", ms);
        }
    return 0;
}
