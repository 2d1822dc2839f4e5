// Views: set-up for a window, the walk from the camera's region through its
// walls and portals, and the front-to-back ordering of the visible spans.
#include <algorithm>

#include "mode8/fixed.h"
#include "mode8/render.h"

namespace kemdx::mode8 {

// Draws every view each frame. OKA_Render gives each usable view a stamp. DrawView then sets up
// the camera transform, clip rows and sky, and ScanRegion walks out from the camera's region,
// turning each visible wall and object into a VDraw span in a list sorted by X0; walls with a back
// region lead the walk on. FindVDraw then repeatedly removes the nearest span for the draw calls.
// This stops once level.Closed reaches the view's width or the list is empty. Stamps on points,
// regions and walls keep each from being transformed or scanned twice in one view.
Render rnd;

namespace {

// 1 / tan 36 degrees (the horizontal field of view is 72 degrees, 410 units).
constexpr std::int32_t inv_tan36 = 90203;
// Half the field of view in angle units.
constexpr std::int32_t half_fov = 205;
// Stamps grow by 128 a frame; they start again well before they could wrap.
constexpr std::int32_t max_total_frames = 1 << 23;

// Shifts through unsigned so a negative integer becomes 16.16 without a signed-shift overflow: 3
// gives 196608, -1 gives -65536.
std::int32_t fix(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 16); }

// The view's angle: the engine turns the world by the opposite of the camera's.
std::int32_t view_angle(const View* v) { return -(v->Obj->Angle + v->Dir); }

// Depth is the distance along the view direction and Side the offset across it, both taken from
// the camera position with rnd's current cos and sin. LeftTest and RightTest subtract or add Slope
// times Depth from Side, so their signs tell on which side of each screen edge the point lies;
// ScanWall and ScanObject cull by those signs.
void TransformPoint(Point* p) {
    const std::int32_t dx = p->X - rnd.ViewX, dy = p->Y - rnd.ViewY;
    p->Depth = FixMul(dx, rnd.ViewCos) - FixMul(dy, rnd.ViewSin);
    p->Side = FixMul(dx, rnd.ViewSin) + FixMul(dy, rnd.ViewCos);
    const std::int32_t slope = FixMul(rnd.CurView->Slope, p->Depth);
    p->LeftTest = p->Side - slope;
    p->RightTest = p->Side + slope;
    p->Bearing = FixITan(p->Depth, p->Side);
}

// CurStamp is frame*128 + view*16, plus 1 added by DrawView, so masking off the low four bits
// gives one value per view; a point is transformed at most once per view this way.
void transform_once(Point* p) {
    const std::int32_t stamp = rnd.CurStamp & ~15;
    if (p->Stamp < stamp) {
        TransformPoint(p);
        p->Stamp = stamp;
    }
}

// -1 is below any stamp a frame can give, so after TotalFrames restarts at zero nothing counts as
// already seen.
void reset_stamps() {
    for (std::int32_t i = 0; i < eng.Points.Number; i++) eng.Points.Ptr[i]->Stamp = -1;
    for (std::int32_t i = 0; i < eng.Regions.Number; i++) eng.Regions.Ptr[i]->Stamp = -1;
    for (std::int32_t i = 0; i < eng.Walls.Number; i++) eng.Walls.Ptr[i]->Stamp = -1;
}

// Only hands out the next free pool slot; InsertVDraw is what counts it as used, so a span
// rejected after filling the slot leaves it free for the next one.
VDraw* next_vdraw() { return rnd.NumVDraws < max_vdraws ? &rnd.vdraws[rnd.NumVDraws] : nullptr; }

// Inserts before the first span whose X0 is not smaller, keeping the list sorted by X0; among
// equal X0 the newest comes first.
void InsertVDraw(VDraw* v) {
    rnd.NumVDraws++;
    VDraw* at = rnd.Left.Next;
    while (at != &rnd.Right && at->X0 < v->X0) at = at->Next;
    v->Next = at;
    v->Prev = at->Prev;
    at->Prev->Next = v;
    at->Prev = v;
}

void unlink(VDraw* v) {
    v->Prev->Next = v->Next;
    v->Next->Prev = v->Prev;
}

// For a one-sided wall seen from its front this gives null, which ScanRegion ignores.
Region* across(const Wall* l, const Region* from) { return l->Front == from ? l->Back : l->Front; }

// Builds one wall's span and, through `next`, walks into the region behind the wall. Several
// rejection paths still set `next`, so a wall too near or counted out still passes the walk on;
// that is why a full pool falls back to the local tmp.
void ScanWall(Wall* l, Region* from) {
    Point* a = l->P1;
    Point* b = l->P2;
    // Both ends in one place: nothing to see, and no bearing to tell them apart.
    if (a->X == b->X && a->Y == b->Y) return;
    Region* next = nullptr;
    const View* view = rnd.CurView;
    transform_once(a);
    transform_once(b);
    if (a->Bearing == b->Bearing) {
        // Seen end-on: look at B again with the view turned a little.
        const std::int32_t cs = rnd.ViewCos, sn = rnd.ViewSin, base = view_angle(view);
        // Up to sixteen one-unit turns; the saved cos and sin are put back afterwards so later
        // points use the real view.
        for (int k = 1; k <= 16 && a->Bearing == b->Bearing; k++) {
            rnd.ViewCos = FixCos(base + k);
            rnd.ViewSin = FixSin(base + k);
            TransformPoint(b);
        }
        rnd.ViewCos = cs;
        rnd.ViewSin = sn;
        if (a->Bearing == b->Bearing) return;
    }
    VDraw tmp;
    VDraw* v = next_vdraw();
    if (!v) v = &tmp;  // counted out: worked through for its portal, not kept
    *v = VDraw{};
    // The file's type bits, without those the engine keeps for itself.
    v->Flags = l->Type & ~(vd_object | vd_has_back | vd_from_back);
    v->wall = l;
    const std::int32_t W = view->Width;
    const std::int32_t md = rnd.level.MinDepth;
    // Both ends past the left edge or both past the right edge: wholly off screen, and nothing
    // behind it is walked.
    if ((a->LeftTest > 0 && b->LeftTest > 0) || (a->RightTest < 0 && b->RightTest < 0)) return;
    // Both ends nearer than MinDepth. If either end is still in front of the camera, the region
    // behind is walked, so a wall the camera stands at does not cut off the view.
    if (a->Depth < md && b->Depth < md) {
        if (l->Back && (a->Depth > 0 || b->Depth > 0)) next = across(l, from);
        if (next) ScanRegion(next);
        return;
    }
    // diff is the bearing from A round to B, wrapped into one full turn of 2048 angle units. When
    // that is the longer way round, the wall is seen from its back: a one-sided wall is dropped,
    // otherwise A and B swap and vd_from_back is set.
    std::int64_t diff = static_cast<std::int64_t>(a->Bearing) - b->Bearing;
    if (diff < 0) diff += 2048LL * fix_one;
    const std::int64_t rest = 2048LL * fix_one - diff;
    if (diff > rest) {
        if (!l->Back) return;
        v->Flags |= vd_from_back;
        std::swap(a, b);
        if (diff - rest <= 15) next = across(l, from);
    } else if (rest - diff <= 0xFFFFF) {
        next = across(l, from);
    }
    // Each end, after any swap, must not lie past the opposite screen edge; which test applies
    // depends on whether the end is in front of or behind the camera.
    const bool a_in = a->Depth > 0 ? a->RightTest >= 0 : a->LeftTest >= 0;
    const bool b_in = b->Depth > 0 ? b->LeftTest <= 0 : b->RightTest <= 0;
    bool keep = a_in && b_in;
    if (keep) {
        // RightTest minus Side is Slope*Depth, half the view's width at that depth, so twice it
        // over W is the change in LeftTest per screen column at each end.
        v->StepA = FixDiv(2 * (a->RightTest - a->Side), fix(W));
        v->StepB = FixDiv(2 * (b->RightTest - b->Side), fix(W));
        v->LeftA = a->LeftTest;
        v->LeftB = b->LeftTest;
        v->DepthL = a->Depth;
        v->DepthR = b->Depth;
        // A on or past the left edge: the span starts at column 0 and DepthL moves to the
        // left-edge crossing, at fraction LeftA/(LeftA-LeftB) from A to B. Otherwise X0 =
        // -LeftA/StepA, e.g. LeftA -3.0 and StepA 0.5 give column 6, and both left tests are
        // advanced to it.
        if (v->LeftA >= 0) {
            v->DepthL = a->Depth + FixMul(FixDiv(v->LeftA, v->LeftA - v->LeftB), b->Depth - a->Depth);
            v->X0 = 0;
        } else if (v->StepA == 0) {
            keep = false;
        } else {
            v->X0 = FixDiv(-v->LeftA, v->StepA) >> 16;
            v->LeftA += v->X0 * v->StepA;
            v->LeftB += v->X0 * v->StepB;
        }
        // A left end behind the camera drops the span; one between the camera and min_depth is
        // clamped to min_depth.
        if (keep && v->DepthL < min_depth) {
            if (v->DepthL < 0)
                keep = false;
            else
                v->DepthL = min_depth;
        }
    }
    if (keep) {
        // B on or past the right edge: the span runs to W and DepthR moves to the right-edge
        // crossing; otherwise X1 comes from B's left test over StepB.
        if (b->RightTest <= 0) {
            v->X1 = W;
            v->DepthR = a->Depth + FixMul(FixDiv(a->RightTest, a->RightTest - b->RightTest), b->Depth - a->Depth);
        } else if (v->StepB == 0) {
            keep = false;
        } else {
            v->X1 = FixDiv(-b->LeftTest, v->StepB) >> 16;
        }
        // A right end that is too near is clamped if the left end is far enough. Otherwise the
        // whole wall is too close to draw, and the region behind is walked instead unless that end
        // is behind the camera.
        if (keep && v->DepthR < min_depth) {
            if (v->DepthL > min_depth) {
                if (v->DepthR < 0)
                    keep = false;
                else
                    v->DepthR = min_depth;
            } else {
                if (v->DepthR >= 0) next = across(l, from);
                keep = false;
            }
        }
    }
    if (keep) {
        // A span left empty, or built in tmp, is not inserted. Depth0 and DepthSpan keep the end
        // depths before edge clipping for depth_at.
        v->X0 = std::max(v->X0, 0);
        v->X1 = std::min(v->X1, W);
        if (v->X0 < v->X1 && v != &tmp) {
            v->Depth0 = a->Depth;
            v->DepthSpan = b->Depth - a->Depth;
            if (l->Back) v->Flags |= vd_has_back;
            InsertVDraw(v);
        }
    }
    if (next) ScanRegion(next);
}

// Sprite pictures hold the graphic's width in Height, so Height is the on-screen extent across;
// AnchorX splits it into left and right parts, swapped when the object is mirrored.
void ScanObject(Object* o) {
    const Pic* pic = o->Picture;
    if (!pic || !o->Pt) return;
    Point* p = o->Pt;
    transform_once(p);
    if (p->Depth < rnd.level.MinDepth) return;
    std::int32_t left = pic->AnchorX, right = pic->Height - pic->AnchorX;
    if (o->Mirror) std::swap(left, right);
    const std::int64_t L = fix(left), R = fix(right);
    // Culled when the right extent is still past the left edge, or the left extent past the right
    // edge.
    if (p->LeftTest - R >= 0 || L + p->RightTest <= 0) return;
    const std::int32_t W = rnd.CurView->Width;
    const std::int32_t step = FixDiv(2 * (p->RightTest - p->Side), fix(W));
    if (step <= 0) return;
    VDraw* v = next_vdraw();
    if (!v) return;
    *v = VDraw{};
    // Left side inside the view: X0 = (-L - LeftTest)/step columns, done in 64 bits. Otherwise the
    // object starts at column 0 and LeftA keeps how far it reaches past the left edge.
    if (L + p->LeftTest < 0) {
        v->X0 = static_cast<std::int32_t>((-L - p->LeftTest) * 65536 / step >> 16);
        v->LeftA = 0;
    } else {
        v->X0 = 0;
        v->LeftA = static_cast<std::int32_t>(L + p->LeftTest);
    }
    v->X1 = p->RightTest - R > 0 ? static_cast<std::int32_t>((R - p->LeftTest) * 65536 / step >> 16) : W;
    v->X1 = std::min(v->X1, W);
    if (v->X0 >= v->X1 || v->X0 >= W || v->X1 <= 0) return;
    v->StepA = step;
    v->Flags = o->Type | vd_object;
    v->obj = o;
    std::int32_t d = p->Depth;
    // Bits 16 and 17 of Type nudge only the sorting depth, nearer or farther, which changes which
    // span FindVDraw takes first at equal depth.
    if (o->Type & (1 << 16)) d -= 16;
    if (o->Type & (1 << 17)) d += 16;
    v->Depth0 = v->DepthL = v->DepthR = d;
    v->DepthSpan = 0;
    InsertVDraw(v);
}

bool is_object(const VDraw* v) { return v->obj != nullptr; }

// Depth of a span at column c.
std::int32_t depth_at(const VDraw* v, std::int32_t c) {
    // A wall's depth is Depth0 plus DepthSpan times t = L/(L-R), with both left tests advanced to
    // column c. For example, L 1 and R -3 give t 0.25, a quarter of the way from A to B. L equal
    // to R returns DepthL rather than dividing by zero.
    if (is_object(v)) return v->Depth0;
    const std::int64_t k = c - v->X0;
    const std::int64_t L = v->LeftA + v->StepA * k, R = v->LeftB + v->StepB * k;
    if (L == R) return v->DepthL;
    const std::int64_t t = (L * 65536) / (L - R);
    return static_cast<std::int32_t>(v->Depth0 + ((t * v->DepthSpan) >> 16));
}

VDraw* FindVDraw() {
    VDraw* p = rnd.Left.Next;
    if (p == &rnd.Right) return nullptr;
    // lo and hi bound the pick's depths; `meets` below says whether q's range overlaps them, which
    // decides whether a depth at a shared column is worth computing.
    std::int32_t lo = std::min(p->DepthL, p->DepthR), hi = std::max(p->DepthL, p->DepthR);
    for (VDraw* q = p->Next; q != &rnd.Right && q->X0 < p->X1;) {
        VDraw* after = q->Next;
        const std::int32_t qlo = std::min(q->DepthL, q->DepthR), qhi = std::max(q->DepthL, q->DepthR);
        const bool meets = qlo <= hi && qhi >= lo;
        const std::int32_t end = std::min(p->X1, q->X1) - 1;  // last column both cover
        std::int32_t pd, qd;
        if (is_object(p)) {
            pd = p->DepthL;
            if (q->X0 == p->X0 || (meets && q->DepthL < q->DepthR))
                qd = depth_at(q, end);
            else
                qd = q->DepthL;
        } else if (q->X0 == p->X0) {
            // Same start column: left depths decide, and on a tie the depths at the last column
            // both cover.
            pd = p->DepthL;
            qd = q->DepthL;
            if (pd == qd) {
                pd = depth_at(p, end);
                qd = depth_at(q, end);
            }
        } else if (q->X1 == p->X1) {
            // Same end column: right depths decide, and on a tie the depths at q's first column.
            pd = p->DepthR;
            qd = q->DepthR;
            if (pd == qd) {
                pd = depth_at(p, q->X0);
                qd = depth_at(q, q->X0);
            }
        } else if (q->DepthL == q->DepthR) {
            // q has one depth: p is measured at the shared end only when that depth falls inside
            // p's range.
            qd = q->DepthL;
            if (lo < qd && qd < hi)
                pd = depth_at(p, end);
            else
                pd = p->DepthL;
        } else if (meets) {
            // Ranges overlap: both are compared at the last column of the span that ends first.
            if (q->X1 > p->X1) {
                pd = p->DepthR;
                qd = depth_at(q, p->X1 - 1);
            } else {
                qd = q->DepthR;
                pd = depth_at(p, q->X1 - 1);
            }
        } else {
            // Disjoint depth ranges: left depths alone decide.
            pd = p->DepthL;
            qd = q->DepthL;
        }
        // A nearer q becomes the pick, and the scan goes on bounded by its X1 and depth range.
        if (qd < pd) {
            p = q;
            lo = qlo;
            hi = qhi;
        } else if (!is_object(p) && !(p->Flags & (formats::wld_two_sided | formats::wld_see_through)) &&
                   q->X0 >= p->X0 && q->X1 <= p->X1) {
            unlink(q);  // wholly behind an opaque wall (a see-through middle is not)
        }
        q = after;
    }
    unlink(p);
    return p;
}

// Reloads the sky picture and sets its first texture column from the field of view's left edge,
// wrapped into sky_width. Also clears the floor rows, opens every column's clip rows and sets the
// camera position and cos/sin that TransformPoint reads.
void InitView() {
    View* v = rnd.CurView;
    rnd.NumMLines = 0;
    Pic* sky = eng.Gen.Sky;
    LoadPic2(sky);
    std::int32_t start = (view_angle(v) - half_fov) % sky_width;
    if (start < 0) start += sky_width;
    rnd.BackTexCol = FixMul(fix(start), eng.Gen.SkyScale);
    rnd.BackLine = Span{};
    rnd.BackLine.Shade = eng.Pal.shade[std::clamp<std::int32_t>(v->Shade, 0, shade_rows - 1)];
    rnd.BackLine.Pitch = v->Pitch;
    rnd.BackLine.Step = v->SkyRowStep;
    rnd.BackNextCol = 0;
    for (std::int32_t r = 0; r < v->Height; r++) rnd.FLines[r].region = nullptr;
    Level& lv = rnd.level;
    lv.Reg = v->Obj->In;
    lv.MinDepth = min_depth;
    lv.Closed = 0;
    for (std::int32_t c = 0; c < v->Width; c++) {
        lv.ClipTop[c] = 0;
        lv.ClipBottom[c] = static_cast<std::int16_t>(v->Height);
    }
    rnd.ViewX = v->Obj->Pt->X;
    rnd.ViewY = v->Obj->Pt->Y;
    rnd.ViewCos = FixCos(view_angle(v));
    rnd.ViewSin = FixSin(view_angle(v));
}

// Left and Right are sentinels at X0 -10000 and 10000, so every real span sorts between them and
// InsertVDraw's walk always stops at Right.
void InitLevel() {
    rnd.NumVDraws = 0;
    rnd.Left = VDraw{};
    rnd.Right = VDraw{};
    rnd.Left.X0 = rnd.Left.X1 = -10000;
    rnd.Right.X0 = rnd.Right.X1 = 10000;
    rnd.Left.Next = &rnd.Right;
    rnd.Right.Prev = &rnd.Left;
}

// LeftCos and LeftSin give the direction of the view's left edge, and DCos and DSin give the
// change per column across to the right edge.
void UpdateZoneViews() {
    for (std::int32_t i = 0; i < eng.Views.Number; i++) {
        View* v = eng.Views.Ptr[i];
        if (!v->Obj || v->Width <= 0) continue;
        const std::int32_t a = view_angle(v);
        v->LeftCos = FixCos(a - half_fov);
        v->LeftSin = FixSin(a - half_fov);
        v->DCos = (FixCos(a + half_fov) - v->LeftCos) / v->Width;
        v->DSin = (FixSin(a + half_fov) - v->LeftSin) / v->Width;
        v->EyeZ = v->EyeHeight + v->Obj->SteppedZ;
    }
}

void DrawView(View* v) {
    rnd.CurView = v;
    InitView();
    rnd.CurStamp += 1;
    InitLevel();
    if (rnd.level.Reg) ScanRegion(rnd.level.Reg);
    // Nearest span first. Masked pieces are drawn after the loop.
    while (rnd.level.Closed < v->Width) {
        VDraw* d = FindVDraw();
        if (!d) break;
        if (d->obj)
            DrawObject(d);
        else if (d->wall->Back)
            DrawComplexWall(d);
        else
            DrawSimpleWall(d);
    }
    DrawMasked();
}

}  // namespace

// Returns extra shade rows in 16.16: zero before FogStart, 15 rows over FogRange, capped at 16.
// FogStart 100, FogRange 300 and depth 250 give 150*15/300 = 7.5 rows.
std::int32_t FogAt(std::int32_t depth) {
    const View* v = rnd.CurView;
    if (!eng.OKA_fog || !v || v->FogRange <= 0) return 0;
    // Fifteen rows across the fog's range, from where it starts.
    const std::int64_t f = (static_cast<std::int64_t>(depth) - v->FogStart) * 15 * 65536 / v->FogRange;
    return f > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(f, 16LL * fix_one)) : 0;
}

// Only the integer part of light plus fog picks the row, clamped to the table.
const std::uint8_t* ShadeRow(std::int32_t light, std::int32_t depth) {
    const std::int64_t l = static_cast<std::int64_t>(light) + FogAt(depth);
    return eng.Pal.shade[std::clamp<std::int64_t>(l >> 16, 0, shade_rows - 1)];
}

// Stamps let each region and wall be scanned at most once per view; ScanWall recurses into
// neighbours depth-first, and a region's objects are added after its walls.
void ScanRegion(Region* r) {
    if (!r || r->Stamp >= rnd.CurStamp) return;
    r->Stamp = rnd.CurStamp;
    for (std::int32_t i = 0; i < r->NumWalls; i++) {
        Wall* l = r->WallList[i];
        if (l->Stamp >= rnd.CurStamp) continue;
        l->Stamp = rnd.CurStamp;
        ScanWall(l, r);
    }
    for (Object* o = r->First; o; o = o->Next) ScanObject(o);
}

void InitGraph(std::uint8_t* buffer, std::int32_t width, std::int32_t height) {
    rnd.ScrBase = buffer;
    rnd.ScrWidth = width;
    rnd.ScrHeight = height;
    rnd.GfxOn = 1;
}

// Aspect is 320:240 divided by width:height in 16.16; 640x480 gives 1.0, 320x200 about 0.83.
void OKA_Config(std::int32_t width, std::int32_t height) {
    rnd.EngineWidth = width;
    rnd.EngineHeight = height;
    rnd.Aspect = height > 0 ? FixDiv(FixDiv(320 * fix_one, 240 * fix_one), FixDiv(fix(width), fix(height))) : fix_one;
}

// Sizes are clamped to 0..max_side and each row's start goes into LineTable; a pitch of 0 means
// rows are width bytes apart. Focal is half the width over tan 36 degrees, so a width of 320 gives
// about 160*1.376 = 220.
void SetActiveView(std::int32_t eye_height, std::int32_t object, std::int32_t width, std::int32_t height,
                   std::uint8_t* buffer, std::int32_t pitch) {
    View* v = eng.ActView;
    if (!v || object < 0 || object >= eng.Objects.Number) return;
    width = std::clamp(width, 0, max_side);
    height = std::clamp(height, 0, max_side);
    v->Width = static_cast<std::int16_t>(width);
    v->Height = static_cast<std::int16_t>(height);
    v->Buffer = buffer;
    v->Pitch = pitch ? pitch : width;
    v->Obj = eng.Objects.Ptr[object];
    v->EyeZ = v->Obj->Z;
    v->EyeHeight = fix(eye_height);
    for (std::int32_t r = 0; r < height; r++) rnd.LineTable[r] = buffer + static_cast<std::ptrdiff_t>(r) * v->Pitch;
    v->Focal = FixMul(fix(width / 2), inv_tan36);
    v->FocalY = FixMul(v->Focal, rnd.Aspect);
    // Half the width over Focal, the tangent of half the field of view, which TransformPoint
    // scales by depth.
    v->Slope = FixDiv(width * 32768, v->Focal);
    v->HeightFix = fix(height);
    const Pic* sky = eng.Gen.Sky;
    v->SkyRowStep = sky && height ? FixDiv(fix(sky->Width), fix(2 * height)) : 0;
    v->SkyStep = width ? FixMul(FixDiv(410 * fix_one, fix(width)), eng.Gen.SkyScale) : 0;
    v->ScaleX = width ? FixDiv(fix(rnd.EngineWidth), fix(width)) : 0;
    v->ScaleY = height ? FixDiv(fix(rnd.EngineHeight), fix(height)) : 0;
}

// Look is clamped to -127..128 and mapped to a horizon row; Look 0 on a 200-row view gives
// (127*200)>>8 = 99.
void SetViewDir(View* v, std::int32_t dir, std::int32_t look) {
    v->Dir = static_cast<std::int16_t>(dir);
    v->Look = static_cast<std::int16_t>(std::clamp(look, -127, 128));
    v->Horizon = static_cast<std::int16_t>(((v->Look + 127) * v->Height) >> 8);
}

// View i of frame T gets stamp T*128 + i*16, so eight views fit in a frame below the next frame's
// stamps. When TotalFrames reaches 2^23 it restarts at zero after all stamps are reset to -1.
void OKA_Render() {
    if (rnd.TotalFrames >= max_total_frames) {
        rnd.TotalFrames = 0;
        reset_stamps();
    }
    UpdateZoneViews();
    for (std::int32_t i = 0; i < eng.Views.Number; i++) {
        View* v = eng.Views.Ptr[i];
        if (!v->Obj || !v->Obj->In || v->Width <= 0 || v->Height <= 0 || !v->Buffer) continue;
        rnd.CurStamp = rnd.TotalFrames * 128 + i * 16;
        DrawView(v);
    }
    rnd.TotalFrames++;
}

}  // namespace kemdx::mode8
