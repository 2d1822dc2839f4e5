// The numbered texts that may be appended to the player's own file (a length
// word at the very end, the table before it, possibly scrambled).
#pragma once
#include <string>

#include "formats/coder.h"

namespace kemdx::runtime {

extern formats::TextTable text_table;

// Reads the table appended to `path`; a file without one leaves no texts.
void inicializa_textos(const std::string& path);
// Text number n, or null when there is none.
const char* text(int n);

}  // namespace kemdx::runtime
