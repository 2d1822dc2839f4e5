// The mode-8 engine's world: entity lists of points, regions, walls, objects,
// views and texture pictures, the wall index, flags, the general record, the
// shade table and the trigonometric tables. One instance, `eng`; `reset()`
// puts it back to its start state.
//
// Every table has a fixed capacity and is never reallocated: entries keep their
// address for as long as the engine lives, so entities refer to each other by
// pointer. Loading a level reuses the same storage; nothing is allocated per
// level except the transposed copies of sprite pictures.
#pragma once
#include "vm/errors.h"
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mode8/mode8.h"

namespace kemdx::mode8 {

// Entries of one entity list: indexes in a level file and in the objects'
// collision results are 16-bit, and the engine's lists hold 8192 at most.
inline constexpr int max_entries = 8192;
// Flags of a level (the file's capacity).
inline constexpr int max_flags = 1000;
// Mode-8 windows a program can open (the `m8` table has 10 records).
inline constexpr int max_windows = 10;
// The player draws every window through view 0, reconfigured per window.
inline constexpr int max_views = 1;
// Each wall is listed under its front and its back region: two slots a wall.
inline constexpr int max_wall_ptrs = 2 * max_entries;
// Shade rows: 0 is full brightness, 15 the fog colour.
inline constexpr int shade_rows = 16;
// Angle units in a full turn.
inline constexpr int angle_units = 2048;
// Entries of the arc-tangent table (ratios -1..1 in steps of 1/512).
inline constexpr int itan_entries = 1024;
// Width of the sky in angle units (a third of a turn per sky picture).
inline constexpr int sky_width = 682;
// Level name: 23 characters and a NUL.
inline constexpr int level_name_bytes = 24;

// Error numbers of the engine.

// 16.16 fixed point.
inline constexpr std::int32_t fix_one = 65536;
// The engine's Y axis runs the other way from the program's: engine Y = 30208 - y.
inline constexpr std::int32_t flip_y = 30208;

struct Pic;
struct Region;
struct Wall;
struct Object;

struct Point {
    std::int32_t Type = 0;     // bit 0, bit 1: how it follows its linked group
    std::int32_t X = 0, Y = 0;  // 16.16
    // View space, filled for each view (the link index rests in Depth while loading).
    std::int32_t Depth = 0, Side = 0, LeftTest = 0, RightTest = 0, Bearing = 0;
    Point* Link = nullptr;     // next point of its linked group
    std::int32_t Stamp = -1;
};

struct Region {
    std::int32_t Type = 0;     // bit 1: floor and ceiling textures follow its first wall's P1
    std::int32_t FloorHeight = 0, CeilHeight = 0;  // 16.16
    Pic* FloorTex = nullptr;
    Pic* CeilTex = nullptr;
    Region* Below = nullptr;   // kept from the file; neither drawing nor motion reads them
    Region* Above = nullptr;
    std::int16_t Shade = 0;    // 0..15
    std::int16_t Index = 0;    // position in the file
    Object* First = nullptr;   // objects standing in the region
    Wall** WallList = nullptr; // its run in WallPtrs
    std::int32_t NumWalls = 0;
    std::int32_t Stamp = -1;
};

struct Wall {
    std::int32_t Type = 0;     // bits of formats::wld_*; bit 25 set when drawn
    Point* P1 = nullptr;
    Point* P2 = nullptr;
    Pic* Upper = nullptr;      // two-sided walls use upper and lower,
    Pic* Middle = nullptr;     // one-sided walls the middle
    Pic* Lower = nullptr;
    Region* Front = nullptr;
    Region* Back = nullptr;    // none for a one-sided wall
    std::int32_t Length = 0;   // 16.16
    std::int32_t Param = 0;    // 16.16, kept from the file, not read
    std::int32_t TexX = 0, TexY = 0;  // 16.16 texture offsets
    std::int16_t Shade = 0;
    std::int16_t Index = 0;
    std::int32_t Stamp = -1;
};

struct Pic {
    std::int32_t Code = 0;     // graphic code in File
    std::int16_t Width = 0, Height = 0;
    std::int16_t AnchorY = 0, AnchorX = 0;
    std::int16_t Uses = 0;     // LoadPic calls
    std::int16_t WidthLog2 = 0;
    const std::uint8_t* Data = nullptr;  // column after column; none until loaded
    std::int32_t File = 0;
    // A sprite or sky picture (copied, any size) rather than a level texture;
    // the two kinds of the same graphic are separate entries.
    bool sprite = false;
    // The graphic record Data lies in (level textures, transposed in place).
    const std::uint8_t* record = nullptr;
    // The transposed copy of a sprite or sky picture.
    std::vector<std::uint8_t> copy;
    // The 2 x 2 near-black picture shown when the graphic is gone or unusable.
    std::uint8_t fallback[4] = {};
};

struct Object {
    std::int32_t Type = 0;     // 50 at creation; bit 6 region filter, bit 8 transparent, bit 25 drawn
    Point* Pt = nullptr;       // its own point in Points
    std::int32_t Flags2 = 0;
    std::int16_t Angle = 0;    // angle units
    std::int32_t Z = 0, SteppedZ = 0;  // 16.16
    std::int32_t Height = 0, Radius = 0, Step = 0;
    std::int32_t Hundred = 100 * fix_one;
    std::int16_t Light = 0;
    std::int16_t ColWall = -1, ColRegion = -1, ColNext = -1;  // collision results
    Pic* Picture = nullptr;
    std::uint8_t Mirror = 0;
    Pic* ViewPic[max_windows] = {};
    std::uint8_t ViewMirror[max_windows] = {};
    std::int32_t Advance = 0, Motion1 = 0, Motion2 = 0;
    Region* In = nullptr;      // the region it stands in
    Object* Next = nullptr;    // next object of that region
};

struct View {
    std::int16_t X = 0, Y = 0, Width = 0, Height = 0;
    std::uint8_t* Buffer = nullptr;
    std::int32_t Pitch = 0;
    Object* Obj = nullptr;     // the camera
    std::int32_t EyeHeight = 0, EyeZ = 0;
    std::int32_t FogStart = 0, FogRange = 100 * fix_one;
    std::int16_t Shade = 0, Dir = 0, Look = 0, Horizon = 0;
    std::int32_t SkyStep = 0, SkyRowStep = 0, HeightFix = 0, ScaleX = 0, ScaleY = 0;
    std::int32_t Focal = 0, FocalY = 0, Slope = 0;
    std::int32_t LeftCos = 0, LeftSin = 0, DCos = 0, DSin = 0;
};

struct Flag {
    std::int32_t X = 0, Y = 0;  // 16.16
    std::int32_t Number = 0;
};

// An entity list: Ptr[0..Number-1] are the entries in use. Deleting swaps the
// last entry into the freed index, so the storage is kept for reuse.
template <class T, int Capacity>
struct List {
    List() {
        for (int i = 0; i < Capacity; i++) Ptr[i] = &store[i];
    }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    std::int32_t Number = 0;
    T* Ptr[Capacity];
    T store[Capacity];
};

struct General {
    char name[level_name_bytes] = {};
    Pic* Sky = nullptr;
    std::int32_t SkyWidth = sky_width;
    std::int32_t SkyScale = 0;        // FixDiv(sky Height << 16, 682 << 16)
    std::int32_t Length[3] = {};      // 16.16, kept, not used for drawing
    std::int32_t Angle = 0;           // 16.16 angle units
};

// The shade table: 16 rows of 256 colours, row 0 unchanged, row 15 the fog colour.
struct Palette {
    std::int16_t levels[2] = {1, shade_rows};
    std::uint8_t paleta[768] = {};
    alignas(256) std::uint8_t shade[shade_rows][256] = {};
    const std::uint8_t* ghost = nullptr;  // the 2D renderer's transparency table
};

struct Engine {
    List<Point, max_entries> Points;
    List<Region, max_entries> Regions;
    List<Wall, max_entries> Walls;
    List<Object, max_entries> Objects;
    List<View, max_views> Views;
    List<Pic, max_entries> Pics;

    Wall* WallPtrs[max_wall_ptrs] = {};
    std::int32_t NumWallPtrs = 0;
    Flag flags[max_flags];
    std::int32_t num_flags = 0;
    General Gen;
    Palette Pal;
    std::int32_t SinTable[angle_units] = {}, CosTable[angle_units] = {};
    const std::int32_t* ITanTable = nullptr;
    View* ActView = nullptr;

    std::int32_t num_fpg_aux = 0;     // the FPG file whose graphics texture the level
    std::int32_t oka_inicializada = 0;  // a level is loaded
    std::int32_t OKA_Working = 0;       // objects move each frame
    std::int32_t OKA_fog = 0;
    std::int32_t fr = -1, fg = -1, fb = -1;  // environment colour, 0..63; -1: never set
    std::int32_t mode8_list[max_windows] = {};  // screen region of each window, -1 off
};

extern Engine eng;

// --- entity lists (memory.cpp) ---

// The next entry of a list, zeroed to its defaults, or none when the list is full.
template <class T, int C>
T* AddEntry(List<T, C>& l) {
    if (l.Number >= C) return nullptr;
    T* e = l.Ptr[l.Number++];
    *e = T{};
    return e;
}
// Removes entry i: the last entry takes index i. Returns the entry now at i, or
// none when i was the last.
template <class T, int C>
T* DelEntry(List<T, C>& l, std::int32_t i) {
    if (i < 0 || i >= l.Number) return nullptr;
    l.Number--;
    T* gone = l.Ptr[i];
    l.Ptr[i] = l.Ptr[l.Number];
    l.Ptr[l.Number] = gone;
    return i < l.Number ? l.Ptr[i] : nullptr;
}
// Index of entry e in its list, or -1.
template <class T, int C>
std::int32_t IndexOf(const List<T, C>& l, const T* e) {
    for (std::int32_t i = 0; i < l.Number; i++)
        if (l.Ptr[i] == e) return i;
    return -1;
}

// Lists set up and empty; trigonometric tables filled.
void InitMemory();
// Every list empty (storage kept), no wall index.
void ClearZone();
// Releases what a level holds (sprite copies) and empties the lists.
void ShutMemory();

// --- tables (tables.cpp) ---

// Fills SinTable and CosTable and points ITanTable at `itangente`.
void LoadMath();
// The constant arc-tangent table: entry i = atan((i - 512) / 512) in 16.16 angle units.
const std::int32_t* itangente();
// Copies the palette and points at the transparency table.
void LoadPalette();
// Builds the shade table: off, every row is the identity; on, row k runs from
// each colour toward the colour nearest (r, g, b) (0..63) through halfway mixes.
void set_fog_table(int on, int r, int g, int b);

// --- textures (textures.cpp) ---

// Level textures from the level's FPG file: square, power-of-two pictures.
void TexAlloc(Pic** slot, std::int32_t code, std::int32_t file);
Pic* GetPic(std::int32_t code, std::int32_t file);
// Ready to draw: Data points at the graphic's pixels, transposed once in place.
void LoadPic(Pic* pic);
// Sprites and the sky from any FPG file, any size, copied transposed.
void TexAlloc2(Pic** slot, std::int32_t code, std::int32_t file);
Pic* GetPic2(std::int32_t code, std::int32_t file);
void LoadPic2(Pic* pic);

// --- the plane and motion (zone.cpp) ---

// The region holding the plane point (x, y): the nearest wall crossed by a ray
// toward +X decides; none when that wall is seen from outside or no wall is
// crossed. With `skip`, walls of type bit 2 are ignored. z is not used.
Region* FindRegion(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t skip);
// Moves a point and the rest of its linked group by (dx, dy), each point on
// the axes its type allows.
void MovePoint(Point* p, std::int32_t dx, std::int32_t dy);
// The object's membership of its region's list.
void EnterRegion(Object* o, Region* r);
void LeaveRegion(Object* o);
// One move of an object by its Advance along its Angle, in sub-steps of at
// most 8 units: slides along blocking walls, passes openings it fits, changes
// region, climbs steps up to its Step, and stays between floor and ceiling.
void DoObjectUpdate(Object* o);
// DoObjectUpdate on every object, in list order.
void UpdateZone();

// --- processes and objects (objects.cpp) ---

// A program angle (thousandths of a degree) brought into 0..359999.
std::int32_t norm_angle(std::int32_t a);
// A program angle in engine units, never exactly along an axis (512k + 1 instead).
std::int32_t engine_angle(std::int32_t a);
// Program x, y, z to engine 16.16 at resolution r (above 1: r program units a level unit).
std::int32_t engine_x(std::int32_t x, std::int32_t r);
std::int32_t engine_y(std::int32_t y, std::int32_t r);
std::int32_t engine_z(std::int32_t z, std::int32_t r);

// --- levels (load.cpp) ---

// Builds the world from a checked level; false (error_oka 160) when the file is
// no level. Textures come from FPG file num_fpg_aux.
bool LoadZone(const std::uint8_t* data, std::size_t len);
// Ends the current level: every object destroyed (processes lose theirs), lists emptied.
void oka_fin();

}  // namespace kemdx::mode8
