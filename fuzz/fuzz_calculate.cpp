// Expressions for calculate: any bytes give a value or a refusal, within the
// evaluator's own tables and a bounded parser depth.
#include <string>

#include "fuzz/common.h"
#include "library/runtime_lib.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // ends at a zero byte, as in mem
    double v = 0;
    library::calculate_text(text.c_str(), &v);
    volatile std::int32_t r = library::calculate_int(text.c_str());
    (void)r;
    return 0;
}
