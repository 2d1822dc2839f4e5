/*
 * Keeps one process-wide text table, filled by inicializa_textos, and answers lookups by number,
 * giving null for absent or out-of-range numbers.
 */
#include "runtime/text_table.h"

namespace kemdx::runtime {

formats::TextTable text_table;

void inicializa_textos(const std::string& path) { text_table = formats::read_text_table(path); }

const char* text(int n) {
    if (n < 0 || n >= formats::max_table_texts || !text_table.present[n]) return nullptr;
    return text_table.text[n].c_str();
}

}  // namespace kemdx::runtime
