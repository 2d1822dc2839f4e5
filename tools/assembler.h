// Assembler and disassembler of compiled programs: a readable text source to a
// program file (stub, header, zlib image) and back. Both use the player's own
// opcode and runtime-function tables.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kemdx::tools {

struct AsmResult {
    bool ok = false;
    std::string error;                       // "name:line: message" when !ok
    std::vector<std::uint8_t> program;       // the program file's bytes
    std::map<std::string, std::int32_t> symbols;  // labels, globals and constants
    std::vector<std::int32_t> words;         // image words 0..image_end-1 (header in 0..9)
};

// Source syntax (one statement per line; ';' or '#' start a comment):
//   label:                       the address of the next word
//   MNEMONIC operand, ...        an instruction; operands are expressions
//   PRIVATE v, v, ...            private initial values (the end address is filled in)
//   .process name, type          label + TYPE type
//   .function name, type         label + TYPE type + the 0 word that marks a function
//   .entry expr                  where the main process starts (default: label "main")
//   .global name [= v]           one word;  .global name[n] [= v, v, ...]  an array
//   .string name, cap [, "text"] a string variable: header word, then room for cap+1 characters and the terminator
//   .word v, v, ...              raw words;  .equ name, v  a constant
//   .init expr, v                initial value of a word below the program (e.g. restore_type)
//   .locals name, ...            public locals after the predefined ones (names become offsets)
//   .template                    the local template here (else it is appended at the end)
//   .template_at expr / .public_len n   header fields set directly (used by the disassembler)
//   .private n  .max_processes n  .kind n  .ignore_errors  .stub 602|11984  .image_bytes n
// Expressions: numbers (123, -5, 0x1F, 'A'), names (labels, globals, constants,
// predefined globals such as timer or argv, predefined locals such as x or priority,
// runtime functions in CALLF/CALLFDROP), joined by + and -.
AsmResult assemble(const std::string& source, const std::string& name = "source");

// Reads a program file and prints it as assembler source that assembles back to
// the same image. Returns "" and sets *error when the file is not a program.
std::string disassemble(const std::vector<std::uint8_t>& program, std::string* error);

}  // namespace kemdx::tools
