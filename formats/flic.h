// FLI/FLC animations as bytes: the file and frame headers, a frame decoder that
// draws into any 8-bit buffer (clipped to it), and a writer. Standard library
// only, no player state, so the tests, the fuzz target and the tools share it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kemdx::formats {

inline constexpr int flic_header_bytes = 128;   // the file header; the first frame follows it
inline constexpr int flic_frame_header_bytes = 16;
inline constexpr int flic_chunk_header_bytes = 6;
inline constexpr std::uint16_t flic_type_fli = 0xAF11, flic_type_flc = 0xAF12;
inline constexpr std::uint16_t flic_frame = 0xF1FA, flic_prefix = 0xF100;

// Chunk types a frame may hold; every other type is skipped.
namespace flic_chunk {
inline constexpr std::uint16_t color_256 = 4, delta_flc = 7, color_64 = 11, delta_fli = 12, black = 13,
                               byte_run = 15, fli_copy = 16;
}

struct FlicHeader {
    std::uint32_t size = 0;
    std::uint16_t type = 0;    // flic_type_fli or flic_type_flc
    std::uint16_t frames = 0;  // frames shown, the closing ring frame not counted
    std::uint16_t width = 0, height = 0, depth = 0;
    std::uint32_t speed = 0;   // FLI: in 1/70 s, turned into ms (x 14) like FLC
};

// False when the first 128 bytes are missing or the type is neither FLI nor FLC.
bool parse_flic_header(const std::uint8_t* data, std::size_t len, FlicHeader* h);

struct FlicFrameHeader {
    std::uint32_t size = 0;    // this frame's bytes, its 16-byte header included
    std::uint16_t type = 0;    // flic_frame or flic_prefix
    std::uint16_t chunks = 0;
};

// False when fewer than 16 bytes are given, the type is not a frame or prefix,
// or the size is smaller than the header itself.
bool parse_frame_header(const std::uint8_t* data, std::size_t len, FlicFrameHeader* f);

// Where a frame is drawn: a buffer of width x height pixels with `stride` bytes
// per row; the animation's top-left pixel lands on (x, y), which may lie
// outside the buffer. Pixels outside the buffer or the animation are dropped.
struct FlicCanvas {
    std::uint8_t* pixels = nullptr;
    std::int32_t stride = 0, width = 0, height = 0;
    std::int32_t x = 0, y = 0;
};

// Colours set by the palette chunks of a frame: 8-bit levels.
struct FlicPalette {
    std::uint8_t rgb[768] = {};
    bool changed[256] = {};
    bool any = false;
};

// Decodes the chunks of one frame (the bytes after its 16-byte header, `len`
// of them, holding at most `chunks` chunks) for an animation of
// anim_w x anim_h. Returns false when a chunk was cut short or lied about its
// size; what was decoded before that stays drawn.
bool decode_flic_frame(const std::uint8_t* data, std::size_t len, int chunks, int anim_w, int anim_h,
                       const FlicCanvas& canvas, FlicPalette* palette);

// --- writer ---

struct FlicFrame {
    std::vector<std::uint8_t> pixels;   // width * height
    std::vector<std::uint8_t> palette;  // 768 bytes of 8-bit levels; empty = unchanged
};

// An FLC: the first frame as full colours and a byte run, each later frame as
// the colours that changed and a word delta against the one before, then the
// ring frame that leads from the last frame back to the first. `speed` is
// milliseconds per frame.
std::vector<std::uint8_t> make_flc(int width, int height, const std::vector<FlicFrame>& frames,
                                   std::uint32_t speed = 70);

}  // namespace kemdx::formats
