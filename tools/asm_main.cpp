// kemdx-asm SOURCE [-o PROGRAM]: assembles a text source into a program file.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/assembler.h"

int main(int argc, char** argv) {
    std::string in, out;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc)
            out = argv[++i];
        else if (in.empty())
            in = a;
        else {
            std::cerr << "usage: kemdx-asm SOURCE [-o PROGRAM]\n";
            return 2;
        }
    }
    if (in.empty()) {
        std::cerr << "usage: kemdx-asm SOURCE [-o PROGRAM]\n";
        return 2;
    }
    if (out.empty()) {
        size_t dot = in.rfind('.');
        out = (dot == std::string::npos ? in : in.substr(0, dot)) + ".kem";
    }
    std::ifstream f(in, std::ios::binary);
    if (!f) {
        std::cerr << "kemdx-asm: cannot read " << in << "\n";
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
    if (!o) {
        std::cerr << "kemdx-asm: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
