// Text tables: any bytes parse into at most 256 texts, scrambled or not.
#include <vector>

#include "formats/coder.h"
#include "fuzz/common.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    formats::TextTable t = formats::parse_text_table(std::vector<std::uint8_t>(data, data + size));
    std::size_t total = 0;
    for (int i = 0; i < formats::max_table_texts; i++)
        if (t.present[i]) total += t.text[i].size();
    // Escapes make at most two bytes out of two: no text outgrows the table.
    if (total > size) __builtin_trap();
    return 0;
}
