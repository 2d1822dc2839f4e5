// Compressed ("zx!") files: the stored length and the stream must not be
// believed beyond what the bytes hold; encoded ("dj!") payloads go through the
// generator at any length.
#include <string>
#include <vector>

#include "formats/packed_files.h"
#include "fuzz/common.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    if (formats::uncompress_zx(data, size, &out) == formats::Packed::ok) {
        // Whatever came out compresses back and restores the same bytes.
        std::vector<std::uint8_t> again, back;
        if (formats::compress_zx(out.data(), out.size(), &again) == formats::Packed::ok &&
            (formats::uncompress_zx(again.data(), again.size(), &back) != formats::Packed::ok || back != out))
            __builtin_trap();
    }
    if (formats::is_encoded(data, size)) {
        std::vector<std::uint8_t> payload(data + formats::packed_header, data + size);
        formats::code_payload(payload.data(), payload.size(), std::string(reinterpret_cast<const char*>(data), size < 8 ? size : 8));
    }
    return 0;
}
