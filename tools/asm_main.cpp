// kemdx-asm SOURCE [-o PROGRAM]: assembles a text source into a program file.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/assembler.h"
#include "tools/cli.h"

// Reads SOURCE whole, assembles it and writes the program bytes; each failure prints one line to
// standard error and exits with 1.
int main(int argc, char** argv) {
    CLI::App app{"Assembles a text source into a program file (syntax: tools/assembler.h).", "kemdx-asm"};
    std::string in, out;
    app.add_option("SOURCE", in, "assembler source")->required();
    app.add_option("-o,--output", out, "program file to write (default: SOURCE with .kem)")->type_name("PROGRAM");
    // A non-negative result ends the run with that status; a negative one goes on to assemble.
    if (int st = kemdx::tools::parse_command_line(app, argc, argv); st >= 0) return st;
    if (out.empty()) {
        // Without -o the last extension is replaced: "game.asm" gives "game.kem", and a name with
        // no dot just gains ".kem".
        size_t dot = in.rfind('.');
        out = (dot == std::string::npos ? in : in.substr(0, dot)) + ".kem";
    }
    std::ifstream f(in, std::ios::binary);
    if (!f) {
        std::cerr << "kemdx-asm: cannot read " << in << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    kemdx::tools::AsmResult r = kemdx::tools::assemble(ss.str(), in);
    if (!r.ok) {
        std::cerr << r.error << "\n";
        return 1;
    }
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(r.program.data()), static_cast<std::streamsize>(r.program.size()));
    // Checked after the write, so both a file that could not be opened and a failed write end
    // here.
    if (!o) {
        std::cerr << "kemdx-asm: cannot write " << out << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
