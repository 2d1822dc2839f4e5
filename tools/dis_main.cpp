// kemdx-dis PROGRAM: prints a program file as assembler source.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/assembler.h"
#include "tools/cli.h"

int main(int argc, char** argv) {
    CLI::App app{"Prints a program file as assembler source that assembles to the same image.", "kemdx-dis"};
    std::string in;
    app.add_option("PROGRAM", in, "compiled program file")->required();
    if (int st = kemdx::tools::parse_command_line(app, argc, argv); st >= 0) return st;
    // Opened in binary mode so that the bytes arrive unchanged; errno from the failed open gives
    // the reason.
    std::ifstream f(in, std::ios::binary);
    if (!f) {
        std::cerr << "kemdx-dis: cannot read " << in << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    // The extra parentheses make this a vector built from the whole file rather than a function
    // declaration.
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string err;
    std::string text = kemdx::tools::disassemble(data, &err);
    // Failure is detected by a nonempty message, not by an empty text.
    if (!err.empty()) {
        std::cerr << "kemdx-dis: " << in << ": " << err << "\n";
        return 1;
    }
    std::cout << text;
    return 0;
}
