// Interface between the visibility front end (view.cpp: view set-up, region
// and portal walk, ordering) and the rasteriser (draw.cpp: wall, floor, sky
// and object spans). One instance, `rnd`, holds a frame's rendering state.
#pragma once
#include <cstdint>

#include "mode8/engine.h"

namespace kemdx::mode8 {

// Widest and tallest view: the largest screen a program can set.
inline constexpr int max_side = 4096;
// Visible spans of one view; the 1000th is dropped (the format's limit).
inline constexpr int max_vdraws = 999;
// Masked columns (objects, see-through walls) of one view; past this the last
// record is overwritten.
inline constexpr int max_mlines = 1919;
// Depth below which nothing is drawn (16.16): 8 units.
inline constexpr std::int32_t min_depth = 8 * fix_one;

// VDraw flag bits besides the wall's or object's own type.
inline constexpr std::int32_t vd_object = 1 << 28;
inline constexpr std::int32_t vd_has_back = 1 << 29;
inline constexpr std::int32_t vd_from_back = 1 << 30;
// Type bit set on walls and objects the renderer drew.
inline constexpr std::int32_t drawn_bit = 1 << 25;

// One visible wall or object, in the list ordered by first column.
struct VDraw {
    std::int32_t Flags = 0;
    Wall* wall = nullptr;
    Object* obj = nullptr;
    VDraw* Prev = nullptr;
    VDraw* Next = nullptr;
    std::int32_t X0 = 0, X1 = 0;  // first column, column after the last
    std::int32_t LeftA = 0, LeftB = 0, StepA = 0, StepB = 0;
    std::int32_t Depth0 = 0, DepthSpan = 0, DepthL = 0, DepthR = 0;
};

// A run of pixels: a wall or object column, a floor row, a sky column.
struct Span {
    const std::uint8_t* Texture = nullptr;
    const std::uint8_t* Shade = nullptr;  // a 256-byte row, or the 256 x 256 ghost table
    std::uint8_t* Dest = nullptr;
    std::int32_t Coord = 0, Step = 0;
    std::int32_t First = 0;   // floor rows: first column
    std::int32_t Pitch = 0;   // columns: bytes between pixels
    std::int32_t Count = 0;
    std::int32_t Mask = 0;    // wall columns: row mask; floor rows: log2 of the size
    std::int32_t Limit = 0;   // object and sky columns: texels in the column
    std::uint8_t Transparent = 0, IsWall = 0;
    const Region* region = nullptr;  // floor rows: the plane the row was set up for
};

// Rows still open in each column of the view.
struct Level {
    Region* Reg = nullptr;
    std::int32_t Closed = 0;
    std::int32_t MinDepth = min_depth;
    std::int16_t ClipTop[max_side] = {}, ClipBottom[max_side] = {};
};

// The previous range of floor (or ceiling) rows a wall gave a column.
struct FloorState {
    std::int32_t top = 0, bottom = 0;
};

struct Render {
    // Target (InitGraph) and screen (OKA_Config).
    std::uint8_t* ScrBase = nullptr;
    std::int32_t ScrWidth = 0, ScrHeight = 0, GfxOn = 0;
    std::int32_t EngineWidth = 320, EngineHeight = 200, Aspect = fix_one;

    View* CurView = nullptr;
    Level level;
    std::int32_t CurStamp = 0, TotalFrames = 0;
    std::int32_t ViewX = 0, ViewY = 0, ViewCos = 0, ViewSin = 0;
    std::uint8_t* LineTable[max_side] = {};

    VDraw vdraws[max_vdraws];
    std::int32_t NumVDraws = 0;
    VDraw Left, Right;  // sentinels

    Span MLines[max_mlines];
    std::int32_t NumMLines = 0;
    Span FLines[max_side];  // one floor row span per screen row

    std::int32_t BackTexCol = 0, BackNextCol = 0;
    Span BackLine;
};

extern Render rnd;

// --- view set-up and visibility (view.cpp) ---

void InitGraph(std::uint8_t* buffer, std::int32_t width, std::int32_t height);
void OKA_Config(std::int32_t width, std::int32_t height);
// The active view for one window: size, target, camera object, eye height.
void SetActiveView(std::int32_t eye_height, std::int32_t object, std::int32_t width, std::int32_t height,
                   std::uint8_t* buffer, std::int32_t pitch);
void SetViewDir(View* v, std::int32_t dir, std::int32_t look);
// Draws every view of the world.
void OKA_Render();
// Walks a region: its walls and objects into the span list.
void ScanRegion(Region* r);
// The shade row for a light (16.16 shade units) plus the fog at depth.
const std::uint8_t* ShadeRow(std::int32_t light, std::int32_t depth);
// The fog's shade units at a depth (0 when fog is off or not reached).
std::int32_t FogAt(std::int32_t depth);

// --- rasteriser (draw.cpp) ---

void DrawSimpleWall(VDraw* v);
void DrawComplexWall(VDraw* v);
void DrawObject(VDraw* v);
// The masked list, far to near.
void DrawMasked();

}  // namespace kemdx::mode8
