// WLD levels: the byte layout of a mode-8 level file, a reader that checks
// every count and index before the engine sees them, and a writer. Plain bytes
// in, plain structures out: no SDL, no VM.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kemdx::formats {

// "wld", 1A 0D 0A, then version bytes 01 00; all eight must match.
inline constexpr std::uint8_t wld_magic[8] = {'w', 'l', 'd', 0x1A, 0x0D, 0x0A, 0x01, 0x00};

// Record sizes in the file.
inline constexpr int wld_point_bytes = 16;
inline constexpr int wld_region_bytes = 36;
inline constexpr int wld_wall_bytes = 44;
inline constexpr int wld_flag_bytes = 12;
inline constexpr int wld_general_bytes = 68;
inline constexpr int wld_name_chars = 23;  // level name: 24 bytes with its NUL

// Capacities of the engine a level must fit: every entity list holds 8192
// entries, the flag table 1000. Points share their list with the engine
// objects, which each take one more point at run time.
inline constexpr int wld_max_points = 8192;
inline constexpr int wld_max_regions = 8192;
inline constexpr int wld_max_walls = 8192;
inline constexpr int wld_max_flags = 1000;
// Coordinates become 16.16 fixed point in the engine, so they must fit 16 bits;
// a wall length must too (its square root is shifted left 16).
inline constexpr int wld_max_coord = 32767;
inline constexpr int wld_min_coord = -32768;
inline constexpr int wld_max_length = 32767;

// Wall type bits.
inline constexpr std::int32_t wld_two_sided = 1;    // has a back region
inline constexpr std::int32_t wld_blocks = 2;       // stops objects even where they fit
inline constexpr std::int32_t wld_no_search = 4;    // skipped by filtered region searches
inline constexpr std::int32_t wld_see_through = 8;  // middle texture is drawn masked

struct WldPoint {
    std::int32_t type = 0;   // bit 0, bit 1: how the point follows its group
    std::int32_t x = 0, y = 0;
    std::int16_t link = -1;  // next point of its linked group; negative: none
};

struct WldRegion {
    std::int32_t type = 0;   // bit 1: floor and ceiling textures anchored to its first wall
    std::int16_t floor = 0, ceil = 0;
    std::int16_t below = -1, above = -1;  // region indexes; negative: none
    std::int32_t floor_tex = 0, ceil_tex = 0;  // graphic codes, 0: none
    std::int16_t shade = 0;  // 0 brightest .. 15 darkest
};

struct WldWall {
    std::int32_t type = 0;
    std::int16_t p1 = 0, p2 = 0;        // point indexes
    std::int16_t front = 0, back = -1;  // region indexes; back negative: one-sided
    std::int32_t upper = 0, middle = 0, lower = 0;  // graphic codes, 0: none
    std::int16_t shade = 0, tex_x = 0, tex_y = 0, param = 0;
};

struct WldFlag {
    std::int32_t x = 0, y = 0, number = 0;
};

struct WldGeneral {
    std::string name;  // at most 23 characters
    std::int32_t sky = 0;  // graphic code of the sky
    std::int16_t length[3] = {0, 0, 0};
    std::int16_t angle = 0;  // degrees
};

struct Wld {
    std::vector<WldPoint> points;
    std::vector<WldRegion> regions;
    std::vector<WldWall> walls;
    std::vector<WldFlag> flags;
    WldGeneral general;
};

// The file's level, checked: counts within the capacities and within the
// file's length, every point, region and wall index inside its list, no wall
// whose back is its own front, linked points that always come back to where
// they started or end (no chain that runs into a loop it is not part of),
// coordinates and wall lengths that fit 16.16. False with *why otherwise.
bool read_wld(const std::uint8_t* data, std::size_t len, Wld* out, std::string* why);

// The same checks on a level held in memory.
bool check_wld(const Wld& w, std::string* why);

// Integer square root by bit pairs, then one up when the rest n - r * r reaches
// r - 1 (compared unsigned); n of 1 or less is returned as it is.
std::int32_t long_sqrt(std::int32_t n);

// The integer length of a wall between two points: rounded square root of the
// squared lengths by long_sqrt, or -1 when the square passes 32 bits (a wall
// of length 0 is legal; the renderer skips it).
std::int32_t wld_wall_length(const WldPoint& a, const WldPoint& b);

// Writes a checked level (empty editor section); false with *why when it does
// not pass check_wld.
bool write_wld(const Wld& w, std::vector<std::uint8_t>* out, std::string* why);

}  // namespace kemdx::formats
