// The rasteriser: span drawers (one per kind of run), floor and ceiling rows
// built across columns, sky columns, walls and objects.
#include <algorithm>

#include "mode8/fixed.h"
#include "mode8/render.h"

namespace kemdx::mode8 {

namespace {

// Puts v in the integer half of a 16.16 number by shifting it as unsigned, so a negative v shifts
// without undefined behaviour; only -32768..32767 keep their value. Example: fix(3) is 196608,
// fix(-1) is -65536.
std::int32_t fix(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 16); }

// --- span drawers ---

// Wall column: 8-bit texel row and 16-bit fraction; the column repeats by the mask.
void DrawWSpan(const Span& s) {
    // Coord and Step are 16.16. The integer half indexes the texel and the low half is a fraction
    // carried by hand below, so the texel row stays within one byte.
    std::uint8_t* d = s.Dest;
    std::uint32_t v = static_cast<std::uint32_t>(s.Coord) >> 16, frac = static_cast<std::uint32_t>(s.Coord) & 0xFFFF;
    const std::uint32_t si = static_cast<std::uint32_t>(s.Step) >> 16, sf = static_cast<std::uint32_t>(s.Step) & 0xFFFF;
    const std::uint32_t mask = static_cast<std::uint32_t>(s.Mask) & 255;
    for (std::int32_t n = 0; n < s.Count; n++) {
        *d = s.Shade[s.Texture[v & mask]];
        d += s.Pitch;
        frac += sf;
        // The fraction's carry moves the row on by one more, the row wraps at 256, and the mask
        // then picks the texel. Example: row 2, fraction 0x8000 and step 1.5 (si 1, sf 0x8000)
        // make the fraction 0x10000, so the row becomes 2+1+1 = 4 and the fraction 0.
        v = (v + si + (frac >> 16)) & 255;
        frac &= 0xFFFF;
    }
}

// See-through wall column: colour 0 is not drawn.
void DrawMaskWSpan(const Span& s) {
    std::uint8_t* d = s.Dest;
    std::uint32_t v = static_cast<std::uint32_t>(s.Coord) >> 16, frac = static_cast<std::uint32_t>(s.Coord) & 0xFFFF;
    const std::uint32_t si = static_cast<std::uint32_t>(s.Step) >> 16, sf = static_cast<std::uint32_t>(s.Step) & 0xFFFF;
    const std::uint32_t mask = static_cast<std::uint32_t>(s.Mask) & 255;
    for (std::int32_t n = 0; n < s.Count; n++) {
        // The test is on the raw texel before shading, so a texel of 0 leaves the pixel behind it
        // whatever the light.
        if (std::uint8_t t = s.Texture[v & mask]) *d = s.Shade[t];
        d += s.Pitch;
        frac += sf;
        v = (v + si + (frac >> 16)) & 255;
        frac &= 0xFFFF;
    }
}

// Translucent wall column: each texel mixed with what is there.
void DrawTransWSpan(const Span& s) {
    std::uint8_t* d = s.Dest;
    std::uint32_t v = static_cast<std::uint32_t>(s.Coord) >> 16, frac = static_cast<std::uint32_t>(s.Coord) & 0xFFFF;
    const std::uint32_t si = static_cast<std::uint32_t>(s.Step) >> 16, sf = static_cast<std::uint32_t>(s.Step) & 0xFFFF;
    const std::uint32_t mask = static_cast<std::uint32_t>(s.Mask) & 255;
    for (std::int32_t n = 0; n < s.Count; n++) {
        *d = s.Shade[s.Texture[v & mask] * 256 + *d];
        d += s.Pitch;
        frac += sf;
        v = (v + si + (frac >> 16)) & 255;
        frac &= 0xFFFF;
    }
}

// Floor or ceiling row, left to right: the high half of c is the texel row, the
// low half the column of a square 2^s texture.
void DrawFSpan(const Span& s) {
    const int sh = s.Mask;
    // Coord holds the row's coordinate at screen column 0, so First steps are added to reach the
    // run's first column. Unsigned wraparound tiles the texture.
    std::uint32_t c = static_cast<std::uint32_t>(s.Coord) + static_cast<std::uint32_t>(s.First) * static_cast<std::uint32_t>(s.Step);
    std::uint8_t* d = s.Dest;
    for (std::int32_t n = 0; n < s.Count; n++) {
        // The top sh bits of the high half give the texel row and the top sh bits of the low half
        // the column. Example with sh 6: c 0x80004000 gives row 32 and column 16, so texel
        // 32*64+16 = 2064.
        const std::uint32_t i = ((c >> (32 - sh)) << sh) | ((c & 0xFFFF) >> (16 - sh));
        d[n] = s.Shade[s.Texture[i]];
        c += static_cast<std::uint32_t>(s.Step);
    }
}

// Object or sky column: texel pointer and 16-bit fraction; never past the column.
template <class Put>
void object_column(const Span& s, Put put) {
    std::uint8_t* d = s.Dest;
    std::int64_t t = s.Coord;
    // Limit is the count of texels in one column. The clamp repeats the last texel when the step
    // overruns instead of reading past the column; both callers check that the picture's Width is
    // at least 1.
    const std::int64_t last = static_cast<std::int64_t>(s.Limit) - 1;
    for (std::int32_t n = 0; n < s.Count; n++) {
        const std::int64_t i = std::clamp<std::int64_t>(t >> 16, 0, last);
        put(d, s.Texture[i]);
        d += s.Pitch;
        t += s.Step;
    }
}
void DrawOSpan(const Span& s) {
    object_column(s, [&s](std::uint8_t* d, std::uint8_t t) { *d = s.Shade[t]; });
}
// Unlike DrawMaskWSpan, this tests the shaded colour, so a texel that the shade table maps to 0 is
// skipped too.
void DrawMaskOSpan(const Span& s) {
    object_column(s, [&s](std::uint8_t* d, std::uint8_t t) {
        if (std::uint8_t c = s.Shade[t]) *d = c;
    });
}
// Same mixing lookup as DrawTransWSpan: texel row, then the pixel underneath.
void DrawTransOSpan(const Span& s) {
    object_column(s, [&s](std::uint8_t* d, std::uint8_t t) { *d = s.Shade[t * 256 + *d]; });
}

// --- sky ---

void DrawBackCol(std::int32_t x, std::int32_t top, std::int32_t bottom) {
    // An empty or inverted range draws nothing and leaves the sky column counters unchanged.
    if (bottom - top < 1) return;
    const View* v = rnd.CurView;
    // The sky picture was made ready once for the view (InitView).
    const Pic* sky = eng.Gen.Sky;
    if (!sky || !sky->Data || sky->Width < 1 || sky->Height < 1) return;
    const std::int32_t size = fix(sky->Height);  // its column count
    // BackTexCol is the 16.16 sky column for screen column BackNextCol. After a gap it catches up
    // by SkyStep for each skipped column, so the sky follows the view angle rather than which
    // columns were drawn.
    if (x != rnd.BackNextCol) rnd.BackTexCol += (x - rnd.BackNextCol) * v->SkyStep;
    // The sky wraps: the position is reduced modulo the column count, and a negative remainder is
    // lifted because % keeps the sign. Example with 256 columns: -0x10000 becomes 0xFF0000, column
    // 255.
    rnd.BackTexCol %= size;
    if (rnd.BackTexCol < 0) rnd.BackTexCol += size;
    Span& s = rnd.BackLine;
    // The picture is stored by columns of Width texels, so a column starts Width times its number
    // into Data.
    s.Texture = sky->Data + static_cast<std::ptrdiff_t>(rnd.BackTexCol >> 16) * sky->Width;
    s.Limit = sky->Width;
    // The first texel row is the row's distance from the horizon plus HeightFix, scaled by the
    // same SkyRowStep used per row.
    s.Coord = FixMul(fix(top - v->Horizon) + v->HeightFix, v->SkyRowStep);
    s.Dest = rnd.LineTable[top] + x;
    s.Count = bottom - top;
    s.Step = v->SkyRowStep;
    s.Pitch = v->Pitch;
    DrawOSpan(s);
    // Stepping on here means the catch-up above runs only after skipped columns.
    rnd.BackTexCol += v->SkyStep;
    rnd.BackNextCol = x + 1;
}

// --- floors and ceilings ---

// What a wall gives the floor or ceiling of one column: rows [top, bottom) of
// the texture `pic` on `region`'s plane, or of the sky when there is no texture.
struct Plane {
    // The rows this plane left open at the previous column; UpdateFloor compares them with the
    // next column's range.
    FloorState state;
    Pic* pic = nullptr;
    const Region* region = nullptr;
    bool ceiling = false;
};

void end_row(std::int32_t row, std::int32_t x) {
    // FLines holds one span per screen row, which collects a horizontal run across columns; First
    // is the column where the run began.
    Span& s = rnd.FLines[row];
    // A row that never started (it has no region) or a run of no columns draws nothing. Either way
    // the next run begins at x.
    if (!s.region || x <= s.First) {
        s.First = x;
        return;
    }
    s.Dest = rnd.LineTable[row] + s.First;
    s.Count = x - s.First;
    DrawFSpan(s);
    s.First = x;
}

void start_row(std::int32_t row, std::int32_t x, const Plane& p) {
    const View* v = rnd.CurView;
    Span& s = rnd.FLines[row];
    s.First = x;
    // A row already set up for this region and texture keeps its Coord and Step. DrawFSpan
    // rebuilds the coordinate from First, so the run simply carries on.
    if (s.region == p.region && s.Texture == p.pic->Data) return;
    std::int32_t f = fix(row - v->Horizon);
    // The horizon row itself would divide by zero, so it is treated as one row away.
    if (f == 0) f = fix_one;
    // The height is chosen by the row's side of the horizon, not by Plane::ceiling.
    const std::int32_t height = row < v->Horizon ? p.region->CeilHeight : p.region->FloorHeight;
    // Distance by similar triangles: the height difference over the rows from the horizon, times
    // FocalY. Example: 32 units below the eye and 16 rows below the horizon give 2 times FocalY.
    const std::int32_t dist = FixMul(FixDiv(v->EyeZ - height, f), v->FocalY);
    const std::int32_t d2 = FixMul(dist, 81009);  // 1 / cos 36 degrees: the edge rays are longer
    std::int32_t m = rnd.ViewX, o = -rnd.ViewY;
    // For a region with type bit 2 and at least one wall, the texture is anchored at the first
    // wall's first point rather than the world origin.
    if ((p.region->Type & 2) && p.region->NumWalls > 0) {
        const Point* p1 = p.region->WallList[0]->P1;
        m = rnd.ViewX - p1->X;
        o = p1->Y - rnd.ViewY;
    }
    const int sh = p.pic->WidthLog2;
    // u and w are the world coordinates the left edge ray hits at this distance; du and dw are
    // their change per screen column.
    const std::uint32_t u = static_cast<std::uint32_t>(m + FixMul(d2, v->LeftCos));
    const std::uint32_t w = static_cast<std::uint32_t>(o + FixMul(d2, v->LeftSin));
    const std::uint32_t du = static_cast<std::uint32_t>(FixMul(d2, v->DCos));
    const std::uint32_t dw = static_cast<std::uint32_t>(FixMul(d2, v->DSin));
    // Both coordinates are packed into one word: w in the high half, u in the low half. Each is
    // shifted so that DrawFSpan's top sh bits are the integer world unit modulo 2^sh, and one
    // addition steps both.
    s.Coord = static_cast<std::int32_t>(((w << (16 - sh)) & 0xFFFF0000u) | ((u >> sh) & 0xFFFFu));
    s.Step = static_cast<std::int32_t>(((dw << (16 - sh)) & 0xFFFF0000u) | ((du >> sh) & 0xFFFFu));
    s.Texture = p.pic->Data;
    s.Mask = sh;
    s.Shade = ShadeRow(fix(p.region->Shade), dist);
    s.region = p.region;
}

// Rows [top, bottom) of column x: rows that left the range end their run,
// rows that entered it start one.
void UpdateFloor(std::int32_t x, std::int32_t top, std::int32_t bottom, Plane& p) {
    const std::int32_t H = rnd.CurView->Height;
    FloorState& st = p.state;
    top = std::clamp(top, 0, H);
    bottom = std::clamp(bottom, top, H);
    // Rows that were open but fall outside the new range are drawn up to column x, new rows start
    // at x, and rows in both carry on. Example: old [10,20) and new [15,25) end rows 10..14 and
    // start rows 20..24.
    for (std::int32_t r = st.top; r < st.bottom; r++)
        if (r < top || r >= bottom) end_row(r, x);
    for (std::int32_t r = top; r < bottom; r++)
        if (r < st.top || r >= st.bottom) start_row(r, x, p);
    st.top = top;
    st.bottom = bottom;
}

// Floor or ceiling rows of one column: textured plane or sky.
void plane_rows(std::int32_t x, std::int32_t top, std::int32_t bottom, Plane& p) {
    // Only a loaded texture with WidthLog2 above 0 is drawn as rows. Otherwise the plane's open
    // runs are closed and the sky fills this column directly.
    if (p.pic && p.pic->Data && p.pic->WidthLog2 > 0) {
        UpdateFloor(x, top, bottom, p);
    } else {
        UpdateFloor(x, 0, 0, p);
        DrawBackCol(x, std::max(top, 0), std::min(bottom, static_cast<std::int32_t>(rnd.CurView->Height)));
    }
}

// Ends every open run of the plane at column x. The walls call it on closed columns and at X1 so
// that no run reaches past their columns.
void flush(std::int32_t x, Plane& p) { UpdateFloor(x, 0, 0, p); }

// --- walls ---

// A height more than 1024 units from the eye is brought to 512..1024 units on
// the same side, keeping its low 25 bits, so that row products stay in range.
std::int32_t limit_height(std::int32_t eye_minus_h) {
    // 1 << 26 is 1024 units in 16.16. Example: 3000 units is 196608000; its low 25 bits are
    // 28835840, and adding 2^25 gives 62390272, which is 952 units.
    const std::int64_t d = eye_minus_h;
    if (d > (1LL << 26)) return static_cast<std::int32_t>((1LL << 25) + (d & ((1LL << 25) - 1)));
    if (d < -(1LL << 26)) return static_cast<std::int32_t>(-((1LL << 25) + ((-d) & ((1LL << 25) - 1))));
    return eye_minus_h;
}

// Screen rows of a height along the span, in 18.14.
struct Rows {
    std::int64_t at, step;
    Rows(std::int32_t eye_minus_h, std::int64_t s, std::int64_t ds) {
        // Quartering the 16.16 height makes it 16.14, so at and step are rows in 18.14. Example:
        // horizon 100, scale 1.0 and 32 units below the eye give at = 1638400 + 524288, which is
        // row 132.
        const std::int64_t q = eye_minus_h / 4;
        at = static_cast<std::int64_t>(rnd.CurView->Horizon) * 16384 + ((s * q) >> 16);
        step = (ds * q) >> 16;
    }
    // Clamped to the 16-bit range that the clip arrays hold.
    std::int32_t row() const { return static_cast<std::int32_t>(std::clamp<std::int64_t>(at >> 14, -32768, 32767)); }
};

struct Scale {
    std::int64_t sL, ds;
    bool big;
};
Scale scales(const VDraw* v) {
    const View* w = rnd.CurView;
    // The scale is FocalY over depth at each end, with depth held to at least 1. ds spreads the
    // difference evenly over the columns, so the scale is interpolated linearly across the screen.
    const std::int32_t sL = FixDiv(w->FocalY, std::max(v->DepthL, 1)), sR = FixDiv(w->FocalY, std::max(v->DepthR, 1));
    // big marks a wall nearer than FocalY at either end; for such a wall the heights go through
    // limit_height first.
    return {sL, (static_cast<std::int64_t>(sR) - sL) / std::max(v->X1 - v->X0, 1), sL > fix_one || sR > fix_one};
}

// The position along the wall at column c, 0..1.0.
std::int32_t along(const VDraw* v, std::int32_t c) {
    const std::int64_t k = c - v->X0;
    const std::int64_t L = v->LeftA + v->StepA * k, R = v->LeftB + v->StepB * k;
    // Equal L and R would divide by zero, so position 0 is returned.
    if (L == R) return 0;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>((L * 65536) / (L - R), 0, fix_one));
}

// Light and fog of a wall, per column.
struct Light {
    std::int64_t at, step;
    Light(const Wall* l, const VDraw* v) {
        // The light is the wall's Shade plus the fog at the left depth. With OKA_fog set, the fog
        // moves linearly to the right depth's value; otherwise the light is constant across the
        // wall.
        at = fix(l->Shade) + FogAt(v->DepthL);
        step = eng.OKA_fog && v->X1 > v->X0 ? (static_cast<std::int64_t>(FogAt(v->DepthR)) - FogAt(v->DepthL)) / (v->X1 - v->X0) : 0;
    }
    // The integer part picks a row of the palette's shade tables, clamped to the rows that exist.
    const std::uint8_t* row() const { return eng.Pal.shade[std::clamp<std::int64_t>(at >> 16, 0, shade_rows - 1)]; }
};

// A wall column of rows [from, to) with texture `pic`: texel column `col`,
// vertical step `step` and the texel row at `from`.
void wall_column(const Pic* pic, std::int32_t x, std::int32_t from, std::int32_t to, std::int32_t col,
                 std::int32_t coord, std::int32_t step, const std::uint8_t* shade) {
    if (to <= from) return;
    if (!pic || !pic->Data) return DrawBackCol(x, from, to);
    Span s;
    // The texture is stored by columns of Width texels; col is wrapped using Height - 1 as a mask.
    s.Texture = pic->Data + static_cast<std::ptrdiff_t>(col & (pic->Height - 1)) * pic->Width;
    s.Shade = shade;
    s.Dest = rnd.LineTable[from] + x;
    s.Coord = coord;
    s.Step = step;
    s.Pitch = rnd.CurView->Pitch;
    s.Count = to - from;
    s.Mask = pic->Height - 1;
    DrawWSpan(s);
}

Span* masked_record() {
    // Once the table is full, each further span overwrites the last record, so only the latest of
    // them is drawn.
    if (rnd.NumMLines < max_mlines) return &rnd.MLines[rnd.NumMLines++];
    return &rnd.MLines[max_mlines - 1];
}

std::int32_t texel_col(const VDraw* v, const Wall* l, std::int32_t c) {
    // The position along the wall times its length gives a 16.16 distance, which TexX shifts; the
    // integer part is the texel column.
    return static_cast<std::int32_t>((FixMul(along(v, c), l->Length) + static_cast<std::int64_t>(l->TexX)) >> 16);
}

std::int32_t row_step(std::int32_t span_height, std::int64_t rows_1814) {
    // Rows in 18.14 times 4 are 16.16, so the result is texture units per screen row. Example: 64
    // units over 32 rows is (4194304 << 16) / 2097152 = 131072, which is 2.0. No rows gives 0.
    const std::int64_t rows = rows_1814 * 4;
    if (rows <= 0) return 0;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>((static_cast<std::int64_t>(span_height) << 16) / rows, INT32_MIN, INT32_MAX));
}

std::int32_t first_coord(std::int32_t row, std::int64_t edge_1814, std::int32_t step) {
    // The distance in rows from the exact edge to the drawn row, plus one, times step gives the
    // texel coordinate at the first drawn row.
    return FixMul(static_cast<std::int32_t>(fix(row) - edge_1814 * 4 + fix_one), step);
}

}  // namespace

// Draws a one-sided wall that faces region r. For each column it draws the ceiling above, the
// floor below and the middle texture between, then closes the column so that later walls and
// objects skip it.
void DrawSimpleWall(VDraw* v) {
    Wall* l = v->wall;
    Region* r = l->Front;
    const View* w = rnd.CurView;
    // The pictures are loaded before any Data below is read.
    LoadPic(l->Middle);
    LoadPic(r->FloorTex);
    LoadPic(r->CeilTex);
    Plane floor{{}, r->FloorTex, r, false}, ceil{{}, r->CeilTex, r, true};
    const Scale sc = scales(v);
    std::int32_t ec = w->EyeZ - r->CeilHeight, ef = w->EyeZ - r->FloorHeight;
    if (sc.big) {
        ec = limit_height(ec);
        ef = limit_height(ef);
    }
    Rows cr(ec, sc.sL, sc.ds), fr(ef, sc.sL, sc.ds);
    Light light(l, v);
    const Pic* mid = l->Middle;
    Level& lv = rnd.level;
    for (std::int32_t c = v->X0; c < v->X1; c++, cr.at += cr.step, fr.at += fr.step, light.at += light.step) {
        const std::int32_t top = lv.ClipTop[c], bottom = lv.ClipBottom[c];
        // A column that is already closed only ends the plane runs that reached it.
        if (top >= bottom) {
            flush(c, floor);
            flush(c, ceil);
            continue;
        }
        std::int32_t R = cr.row(), S = fr.row();
        // R is the ceiling edge and S the floor edge. If the ceiling edge is at or above the
        // window, there is no ceiling in this column. If it is below the window, the ceiling fills
        // the column (when the window starts above the horizon) and the column closes without any
        // wall.
        if (R <= top) {
            flush(c, ceil);
            R = top;
        } else if (R < bottom) {
            plane_rows(c, top, R, ceil);
        } else {
            if (top < w->Horizon) plane_rows(c, top, bottom, ceil);
            flush(c, floor);
            lv.ClipTop[c] = lv.ClipBottom[c];
            lv.Closed++;
            continue;
        }
        if (S < bottom) {
            if (S < top && w->Horizon >= bottom) {
                flush(c, floor);
                lv.ClipTop[c] = lv.ClipBottom[c];
                lv.Closed++;
                continue;
            }
            plane_rows(c, std::max(top, S), bottom, floor);
        } else {
            flush(c, floor);
            S = bottom;
        }
        const std::int32_t from = std::max(R, top), to = std::min(S, bottom);
        if (to > from) {
            if (mid && mid->Data) {
                const std::int32_t col = texel_col(v, l, c) + 1;
                // The vertical texture step is the region's full height over the rows between the
                // ceiling and floor edges.
                const std::int32_t step = row_step(r->CeilHeight - r->FloorHeight, fr.at - cr.at);
                wall_column(mid, c, from, to, col, first_coord(from, cr.at, step) + l->TexY, step, light.row());
            } else {
                DrawBackCol(c, from, to);
            }
        }
        // Swapping the window's ends leaves it empty, which later walls and objects treat as
        // closed; Closed counts these columns.
        lv.ClipTop[c] = static_cast<std::int16_t>(bottom);
        lv.ClipBottom[c] = static_cast<std::int16_t>(top);
        lv.Closed++;
    }
    // Closes the runs still open at X1 and draws their last columns.
    flush(v->X1, floor);
    flush(v->X1, ceil);
    l->Type |= drawn_bit;
}

// Draws a wall between two regions, seen from the side that vd_from_back selects: the near ceiling
// and floor, the upper and lower walls where the far ceiling is lower or the far floor higher, and
// then the opening, which either closes the column or becomes the window for the far region.
void DrawComplexWall(VDraw* v) {
    Wall* l = v->wall;
    const bool from_back = v->Flags & vd_from_back;
    Region* nr = from_back ? l->Back : l->Front;
    Region* fr_ = from_back ? l->Front : l->Back;
    const View* w = rnd.CurView;
    LoadPic(l->Upper);
    LoadPic(l->Middle);
    LoadPic(l->Lower);
    LoadPic(nr->FloorTex);
    LoadPic(nr->CeilTex);
    Plane floor{{}, nr->FloorTex, nr, false}, ceil{{}, nr->CeilTex, nr, true};
    const Scale sc = scales(v);
    std::int32_t enc = w->EyeZ - nr->CeilHeight, enf = w->EyeZ - nr->FloorHeight;
    std::int32_t efc = w->EyeZ - fr_->CeilHeight, eff = w->EyeZ - fr_->FloorHeight;
    if (sc.big) {
        enc = limit_height(enc);
        enf = limit_height(enf);
        efc = limit_height(efc);
        eff = limit_height(eff);
    }
    Rows nc(enc, sc.sL, sc.ds), nf(enf, sc.sL, sc.ds), fc(efc, sc.sL, sc.ds), ff(eff, sc.sL, sc.ds);
    Light light(l, v);
    const bool upper_wall = fr_->CeilHeight < nr->CeilHeight, lower_wall = fr_->FloorHeight > nr->FloorHeight;
    // A wall between two regions that is neither two-sided nor see-through is
    // solid: its middle (or the sky, without one) closes the opening.
    const bool solid_middle = !(l->Type & (formats::wld_two_sided | formats::wld_see_through));
    const Pic* up = l->Upper;
    const Pic* lo = l->Lower;
    const Pic* mid = l->Middle;
    Level& lv = rnd.level;
    bool open = false;
    for (std::int32_t c = v->X0; c < v->X1;
         c++, nc.at += nc.step, nf.at += nf.step, fc.at += fc.step, ff.at += ff.step, light.at += light.step) {
        const std::int32_t top = lv.ClipTop[c], bottom = lv.ClipBottom[c];
        if (top >= bottom) {
            flush(c, floor);
            flush(c, ceil);
            continue;
        }
        std::int64_t uc = nc.at, lf = nf.at;
        // uc, the bottom of the upper wall, is the far ceiling edge but never below the near floor
        // edge. lf, the top of the lower wall, is the far floor edge but never above the near
        // ceiling edge.
        if (upper_wall) uc = fc.at < nf.at ? fc.at : nf.at;
        if (lower_wall) lf = ff.at > nc.at ? ff.at : nc.at;
        const std::int32_t R = nc.row(), S = nf.row();
        const std::int32_t U = static_cast<std::int32_t>(std::clamp<std::int64_t>(uc >> 14, -32768, 32767));
        const std::int32_t D = static_cast<std::int32_t>(std::clamp<std::int64_t>(lf >> 14, -32768, 32767));
        // Near ceiling and floor.
        if (R > top)
            plane_rows(c, top, std::min(R, bottom), ceil);
        else
            flush(c, ceil);
        if (S < bottom)
            plane_rows(c, std::max(S, top), bottom, floor);
        else
            flush(c, floor);
        // One step, taken from the near region's height, serves the upper, lower and middle
        // textures.
        const std::int32_t step = row_step(nr->CeilHeight - nr->FloorHeight, nf.at - nc.at);
        const std::int32_t col = texel_col(v, l, c);
        // Upper and lower walls.
        const std::int32_t u0 = std::max(R, top), u1 = std::min(U, bottom);
        if (u1 > u0) {
            const std::int32_t k = up ? static_cast<std::int32_t>((static_cast<std::uint32_t>(up->Height) << 16) |
                                                                  static_cast<std::uint16_t>(up->Width))
                                      : 0;
            const std::int32_t coord =
                first_coord(u0, nc.at, step) + fr_->CeilHeight + l->TexY - nr->CeilHeight - k;
            wall_column(up, c, u0, u1, col, coord, step, light.row());
        }
        const std::int32_t d0 = std::max(D, top), d1 = std::min(S, bottom);
        if (d1 > d0) wall_column(lo, c, d0, d1, col, first_coord(d0, lf, step) + l->TexY, step, light.row());
        // The opening between them.
        const std::int32_t o0 = std::max(top, std::max(U, R)), o1 = std::min(bottom, std::min(D, S));
        // A solid middle fills the opening with the middle texture, or with sky when there is
        // none, and closes the column.
        if (solid_middle) {
            wall_column(mid, c, o0, o1, col, first_coord(o0, nc.at, step) + l->TexY, step, light.row());
            lv.ClipTop[c] = static_cast<std::int16_t>(bottom);
            lv.ClipBottom[c] = static_cast<std::int16_t>(top);
            lv.Closed++;
            continue;
        }
        // A middle texture over an open gap is only recorded here; DrawMasked draws it later over
        // whatever the far region puts in the opening. See-through walls use the ghost mixing
        // table.
        if (mid && mid->Data && o1 > o0) {
            Span* s = masked_record();
            *s = Span{};
            s->Texture = mid->Data + static_cast<std::ptrdiff_t>(col & (mid->Height - 1)) * mid->Width;
            const bool trans = l->Type & formats::wld_see_through;
            s->Shade = trans ? eng.Pal.ghost : light.row();
            s->Dest = rnd.LineTable[o0] + c;
            s->Coord = first_coord(o0, nc.at, step) + l->TexY;
            s->Step = step;
            s->Pitch = w->Pitch;
            s->Count = o1 - o0;
            s->Mask = mid->Height - 1;
            s->Transparent = trans;
            s->IsWall = 1;
        }
        // The opening becomes the column's window for what is drawn behind it; an empty opening
        // closes the column.
        if (o1 > o0) {
            lv.ClipTop[c] = static_cast<std::int16_t>(o0);
            lv.ClipBottom[c] = static_cast<std::int16_t>(o1);
            open = true;
        } else {
            lv.ClipTop[c] = static_cast<std::int16_t>(bottom);
            lv.ClipBottom[c] = static_cast<std::int16_t>(top);
            lv.Closed++;
        }
    }
    flush(v->X1, floor);
    flush(v->X1, ceil);
    l->Type |= drawn_bit;
    // The far region is passed to ScanRegion only when at least one column stayed open.
    if (open && !solid_middle) ScanRegion(fr_);
}

// Draws nothing directly: it records one masked span for each visible column of the object's
// picture, clipped to that column's window, for DrawMasked.
void DrawObject(VDraw* v) {
    Object* o = v->obj;
    Pic* pic = o->Picture;
    if (!pic) return;
    LoadPic2(pic);
    if (!pic->Data || pic->Width < 1 || pic->Height < 1) return;
    const View* w = rnd.CurView;
    const std::int64_t s = FixDiv(w->FocalY, std::max(v->DepthL, 1));
    // d is the eye's height above the picture's top edge, which sits AnchorY units above SteppedZ.
    // The picture runs Width units down from there, so yt and yb are its top and bottom rows in
    // 16.16.
    const std::int64_t d = static_cast<std::int64_t>(w->EyeZ) - static_cast<std::int64_t>(pic->AnchorY) * 65536 - o->SteppedZ;
    const std::int64_t horizon = static_cast<std::int64_t>(w->Horizon) * 65536;
    const std::int64_t yb = horizon + ((s * (d + static_cast<std::int64_t>(pic->Width) * 65536)) >> 16);
    const std::int64_t yt = horizon + ((s * d) >> 16);
    // Nothing is recorded when the picture lies wholly above or below the view, or has no height
    // on screen.
    if (yb <= 0 || yt >= static_cast<std::int64_t>(w->Height) * 65536 || yb <= yt) return;
    // Texels per screen row in 16.16: Width << 32 over the 16.16 row span. Example: 64 texels over
    // 32 rows give 2.0.
    const std::int64_t step = (static_cast<std::int64_t>(pic->Width) << 32) / (yb - yt);
    const bool trans = o->Type & 0x100;
    const std::uint8_t* shade = trans ? eng.Pal.ghost : ShadeRow(0, v->DepthL);
    const Level& lv = rnd.level;
    bool any = false;
    std::int64_t a = v->LeftA;
    for (std::int32_t c = v->X0; c < v->X1; c++, a += v->StepA) {
        const std::int32_t first = static_cast<std::int32_t>(std::max<std::int64_t>(lv.ClipTop[c], yt >> 16));
        const std::int32_t last = static_cast<std::int32_t>(std::min<std::int64_t>(yb >> 16, lv.ClipBottom[c]));
        if (last <= first) continue;
        // a runs across the picture's columns in 16.16. The column is clamped into the picture,
        // and Mirror counts it from the other side.
        std::int64_t col = std::clamp<std::int64_t>(a >> 16, 0, pic->Height - 1);
        if (o->Mirror) col = pic->Height - col - 1;
        Span* m = masked_record();
        *m = Span{};
        m->Texture = pic->Data + col * pic->Width;
        m->Limit = pic->Width;
        // The texel coordinate at the first row is the rows from the top edge down to first + 1,
        // times step.
        m->Coord = static_cast<std::int32_t>(((static_cast<std::int64_t>(first + 1) * 65536 - yt) * step) >> 16);
        m->Step = static_cast<std::int32_t>(std::min<std::int64_t>(step, INT32_MAX));
        m->Dest = rnd.LineTable[first] + c;
        m->Shade = shade;
        m->Pitch = w->Pitch;
        m->Count = last - first;
        m->Transparent = trans;
        any = true;
    }
    // drawn_bit is set only when at least one column got a span.
    if (any) o->Type |= drawn_bit;
}

void DrawMasked() {
    // Records are drawn from the last made to the first, so where spans overlap, the one recorded
    // earlier ends up on top.
    for (std::int32_t i = rnd.NumMLines - 1; i >= 0; i--) {
        const Span& s = rnd.MLines[i];
        if (s.IsWall)
            s.Transparent ? DrawTransWSpan(s) : DrawMaskWSpan(s);
        else
            s.Transparent ? DrawTransOSpan(s) : DrawMaskOSpan(s);
    }
}

}  // namespace kemdx::mode8
