// kemdx-dis PROGRAM: prints a program file as assembler source.
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/assembler.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kemdx-dis PROGRAM\n";
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    if (!f) {
        std::cerr << "kemdx-dis: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string err;
    std::string text = kemdx::tools::disassemble(data, &err);
    if (!err.empty()) {
        std::cerr << "kemdx-dis: " << argv[1] << ": " << err << "\n";
        return 1;
    }
    std::cout << text;
    return 0;
}
