// The world's plane: which region holds a point, linked points moving as a
// group, the objects' region lists, and object motion with collision.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "mode8/engine.h"
#include "mode8/fixed.h"

namespace kemdx::mode8 {

// Keeps objects on the level's plane. FindRegion casts a ray toward larger x and returns the
// region on the near side of the closest wall crossed, or null when that side has no region.
// MovePoint shifts a point along with the points linked to it, and EnterRegion and LeaveRegion
// maintain each region's singly linked object list. UpdateZone runs DoObjectUpdate on every
// object. It splits Advance into short steps and tests the walls of the object's region and of
// neighbours it reaches. It slides or pushes the object off blocking walls, changes its region at
// passable ones and finds how far it steps up. The point is moved once at the end and the motion
// fields are cleared.
Region* FindRegion(std::int32_t x, std::int32_t y, std::int32_t, std::int32_t skip) {
    Region* best = nullptr;
    std::int32_t best_d = 32512 * fix_one;
    for (std::int32_t i = 0; i < eng.Walls.Number; i++) {
        const Wall* l = eng.Walls.Ptr[i];
        if (skip && (l->Type & formats::wld_no_search)) continue;
        const std::int32_t x1 = l->P1->X, y1 = l->P1->Y, x2 = l->P2->X, y2 = l->P2->Y;
        if (x1 < x && x2 < x) continue;
        Region* candidate;
        if (y1 >= y && y2 < y)
            candidate = l->Front;  // crosses the ray from above
        else if (y1 < y && y2 >= y)
            candidate = l->Back;
        else
            continue;
        const std::int32_t d = (x1 - x) + FixMul(x2 - x1, FixDiv(y - y1, y2 - y1));
        if (d > 0 && d < best_d) {
            best_d = d;
            best = candidate;  // none: the nearest wall is seen from outside the level
        }
    }
    return best;
}

// Bit 1 of Type lets a linked point move in x and bit 2 in y; a point without a link always moves
// in both. The walk stops at a null link or back at start.
void MovePoint(Point* start, std::int32_t dx, std::int32_t dy) {
    // The level's links always come back to the start or end (checked at load).
    Point* p = start;
    do {
        const bool linked = p->Link != nullptr;
        if (p->Type & 1) {
            p->X += dx;
            if ((p->Type & 2) || !linked) p->Y += dy;
        } else if (!linked) {
            p->X += dx;
            p->Y += dy;
        } else if (p->Type & 2) {
            p->Y += dy;
        }
        p = p->Link;
    } while (p && p != start);
}

// Walks a pointer to each Next field, so removing the head needs no special case; In and Next are
// cleared even if o was not in the list.
void LeaveRegion(Object* o) {
    if (!o->In) return;
    for (Object** at = &o->In->First; *at; at = &(*at)->Next)
        if (*at == o) {
            *at = o->Next;
            break;
        }
    o->In = nullptr;
    o->Next = nullptr;
}

// Entering the same region does nothing, so o is never in a list twice; r must not be null.
void EnterRegion(Object* o, Region* r) {
    if (o->In == r) return;
    LeaveRegion(o);
    o->In = r;
    o->Next = r->First;
    r->First = o;
}

namespace {

// Regions whose walls one motion step tests.
constexpr int max_col_regions = 4;

// Up to four distinct regions; null and any beyond the fourth are ignored, and the loop in
// DoObjectUpdate also tests regions added while it runs.
struct Collision {
    Region* list[max_col_regions];
    int count = 0;
    void add(Region* r) {
        if (!r || count >= max_col_regions) return;
        for (int i = 0; i < count; i++)
            if (list[i] == r) return;
        list[count++] = r;
    }
};

std::int32_t abs32(std::int32_t v) { return v < 0 ? -v : v; }

// Distance in 16.16 from a point to the object, rounded as wall lengths are.
std::int32_t corner_distance(const Point* e, std::int32_t px, std::int32_t py) {
    const std::int64_t dx = (px >> 16) - (e->X >> 16), dy = (py >> 16) - (e->Y >> 16);
    const std::int64_t sq = dx * dx + dy * dy;
    if (sq > INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(LongSqrt(static_cast<std::int32_t>(sq))) << 16);
}

// Pushes (px, py) out to `reach` from the end point e, along the line from e.
void push_from(const Point* e, std::int32_t reach, std::int32_t* px, std::int32_t* py) {
    const double dx = static_cast<double>(*px) - e->X, dy = static_cast<double>(*py) - e->Y;
    const double q = std::sqrt(dx * dx + dy * dy);
    if (q == 0 || q >= reach) return;
    *px = static_cast<std::int32_t>(e->X + static_cast<std::int64_t>(dx * reach / q));
    *py = static_cast<std::int32_t>(e->Y + static_cast<std::int64_t>(dy * reach / q));
}

}  // namespace

void DoObjectUpdate(Object* o) {
    if (!o->In || !o->Pt) return;
    o->ColRegion = o->In->Index;
    std::int32_t dx = FixMul(FixCos(-o->Angle), o->Advance);
    std::int32_t dy = -FixMul(FixSin(-o->Angle), o->Advance);
    // Sub-steps of at most 8 units, so no wall is jumped over.
    std::int32_t steps = 1;
    if (abs32(dx) > 8 * fix_one || abs32(dy) > 8 * fix_one) {
        // One step per whole 8 units of the larger component, plus one: a 20-unit move gives
        // (20>>3)+1 = 3 steps of about 6.7.
        steps = (std::max(abs32(dx), abs32(dy)) >> 19) + 1;
        const std::int32_t inv = FixDiv(fix_one, steps << 16);
        dx = FixMul(dx, inv);
        dy = FixMul(dy, inv);
    }
    std::int32_t px = o->Pt->X, py = o->Pt->Y, rise = 0;
    // reach is how near a wall's line must be to matter, widen pads the wall's box for the quick
    // reject, and rise collects how far the object steps up.
    const std::int32_t R = o->Radius, reach = R + 8 * fix_one, widen = R + 16 * fix_one;

    for (std::int32_t step = 0; step < steps; step++) {
        px += dx;
        py += dy;
        Region* cur = o->In;
        // The object is kept between its current region's floor and ceiling before walls are
        // tested.
        if (o->Z < cur->FloorHeight) o->Z = cur->FloorHeight;
        if (o->Z + o->Height >= cur->CeilHeight) o->Z = cur->CeilHeight - o->Height;
        std::int32_t best = 1000 * fix_one;
        Collision col;
        col.add(cur);
        for (int ci = 0; ci < col.count; ci++) {
            Region* r = col.list[ci];
            for (std::int32_t wi = 0; wi < r->NumWalls; wi++) {
                const Wall* l = r->WallList[wi];
                const std::int32_t x1 = l->P1->X, y1 = l->P1->Y, x2 = l->P2->X, y2 = l->P2->Y;
                if (px < std::min(x1, x2) - widen || px > std::max(x1, x2) + widen) continue;
                if (py < std::min(y1, y2) - widen || py > std::max(y1, y2) + widen) continue;
                // In the wall's frame, along runs from P1 toward P2 and across is the signed
                // distance from its line.
                const std::int32_t theta = FixITan(x2 - x1, y2 - y1) >> 16;
                const std::int32_t c = FixCos(theta), s = FixSin(theta);
                const std::int32_t along = FixMul(c, px - x1) + FixMul(s, py - y1);
                const std::int32_t across = -FixMul(s, px - x1) + FixMul(c, py - y1);
                if (abs32(across) >= reach) continue;

                bool passable = false;
                if (!(l->Type & formats::wld_blocks)) {
                    std::int32_t low = l->Front->FloorHeight, high = l->Front->CeilHeight;
                    if (l->Back) {
                        low = std::max(low, l->Back->FloorHeight);
                        high = std::min(high, l->Back->CeilHeight);
                    }
                    // Passable when not blocking, when Z plus step and rise reaches the higher
                    // floor, and when the opening fits the object's height.
                    passable = o->Z >= low - rise - o->Step && high >= o->Z + o->Height && high - low >= o->Height;
                }
                if (passable) {
                    Region* target;
                    std::int32_t dist;
                    // Past an end, the corner distance decides. Within 7 units the region is
                    // looked up afresh; a change moves the object and stops testing r's walls.
                    if (along < 0 || along > l->Length) {
                        const std::int32_t v = corner_distance(along < 0 ? l->P1 : l->P2, px, py);
                        if (v > R) continue;
                        if (v <= 7 * fix_one) {
                            Region* here = FindRegion(px, py, o->Z, 0);
                            if (!here) continue;
                            if (here != r) {
                                EnterRegion(o, here);
                                best = v;
                                rise = o->SteppedZ - o->Z;
                                break;
                            }
                        }
                        if (r->FloorHeight < o->Z) continue;
                        target = across <= 0 ? l->Back : l->Front;
                        col.add(target);
                        if (!target || r->FloorHeight >= target->FloorHeight) continue;
                        dist = v;
                    } else {
                        // The side the object is on; a side with no region is never entered.
                        const bool front_side = across <= 0;
                        Region* side = front_side ? l->Front : l->Back;
                        const std::int32_t d = front_side ? -across : across;
                        // best holds the nearest passable wall; reaching a region on the object's
                        // side moves it there and stops testing r's walls.
                        if (d < best) {
                            if (side && side != r) {
                                EnterRegion(o, side);
                                best = d;
                                rise = o->SteppedZ - o->Z;
                                break;
                            }
                            best = d;
                        }
                        if (d > R) continue;
                        target = front_side ? l->Back : l->Front;
                        col.add(target);
                        if (!target || r->FloorHeight >= target->FloorHeight || r->FloorHeight < o->Z) continue;
                        dist = d;
                    }
                    // The floor under the object's rim.
                    const std::int64_t h = R ? (static_cast<std::int64_t>(target->FloorHeight) * (R - dist) +
                                                static_cast<std::int64_t>(r->FloorHeight) * dist) /
                                                   R
                                             : target->FloorHeight;
                    // The floors blend by how far the rim reaches over: floors 32 and 0, R 16,
                    // dist 4 give (32*12)/16 = 24.
                    if (h - o->Z > rise) rise = static_cast<std::int32_t>(h - o->Z);
                } else if (along < 0) {
                    // A blocking wall's end pushes the point out to reach from that corner.
                    push_from(l->P1, reach, &px, &py);
                } else if (along > l->Length) {
                    push_from(l->P2, reach, &px, &py);
                } else {
                    // Slide: back to the wall's line at Radius + 10 on r's side.
                    o->ColWall = l->Index;
                    // ColNext is the region across the wall from ColRegion, or -1 for a one-sided
                    // wall.
                    if (!l->Back)
                        o->ColNext = -1;
                    else
                        o->ColNext = l->Front->Index != o->ColRegion ? l->Front->Index : l->Back->Index;
                    const std::int32_t off = r == l->Front ? -(R + 10 * fix_one) : R + 10 * fix_one;
                    px = x1 + FixMul(along, c) - FixMul(off, s);
                    py = y1 + FixMul(along, s) + FixMul(off, c);
                }
            }
        }
    }
    // MovePoint moves the point and its linked points by the whole change at once.
    o->SteppedZ = o->Z + rise;
    MovePoint(o->Pt, px - o->Pt->X, py - o->Pt->Y);
    o->Advance = o->Motion1 = o->Motion2 = 0;
}

void UpdateZone() {
    for (std::int32_t i = 0; i < eng.Objects.Number; i++) DoObjectUpdate(eng.Objects.Ptr[i]);
}

}  // namespace kemdx::mode8
