/*
 * Converts WLD level files to and from the Wld structures at fixed byte offsets, and validates a
 * level against the engine's limits. read_wld checks the magic, the header and the total length
 * the four counts imply before reading any record. It then fills every list in file order, runs
 * check_wld, and leaves the level empty on any refusal. write_wld runs check_wld first and then
 * fills a zero-initialised buffer of exactly the computed size, so its only failure is a refused
 * level. check_wld tests counts, then points, regions and walls, so wld_wall_length only sees
 * coordinates within 16 bits; it ends with links_close.
 */
#include "formats/wld.h"

#include <cstring>

namespace kemdx::formats {

namespace {

// Reads in host byte order through memcpy, so p needs no alignment; the 16-bit reads are signed,
// which keeps the file's negative markers negative.
std::int32_t get32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<std::int32_t>(v);
}
std::int16_t get16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<std::int16_t>(v);
}
void put32(std::uint8_t* p, std::int32_t v) { std::memcpy(p, &v, 4); }
void put16(std::uint8_t* p, std::int16_t v) { std::memcpy(p, &v, 2); }

bool refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// A walk along the point links from any point must end or come back to its
// start: moving a point moves its group by that walk. A chain that runs into a
// loop it is not part of would never stop.
bool links_close(const std::vector<WldPoint>& pts, std::string* why) {
    // unseen: not yet visited; walking: on the current walk; ends: its chain reaches a negative
    // link; loops: on a cycle.
    enum : std::uint8_t { unseen, walking, ends, loops };
    std::vector<std::uint8_t> state(pts.size(), unseen);
    std::vector<int> path;
    for (std::size_t s = 0; s < pts.size(); s++) {
        if (state[s] != unseen) continue;
        path.clear();
        int i = static_cast<int>(s);
        // Follows links until a negative link or an already visited point; path keeps this walk's
        // points in order.
        while (i >= 0 && state[i] == unseen) {
            state[i] = walking;
            path.push_back(i);
            i = pts[i].link;
        }
        // 3 to 4 to -1 marks both points as ends. 0 to 1 to 0 stops at 0, which is walking and
        // first on the path, so both points become loops. 0 to 1 to 2 to 1 stops at 1, which is
        // walking but not the start, and is refused. So is a walk that reaches a point already
        // marked as loops.
        if (i < 0 || state[i] == ends) {
            for (int k : path) state[k] = ends;
        } else if (state[i] == walking && path[0] == i) {
            for (int k : path) state[k] = loops;
        } else {
            // The walk met a loop (its own or an earlier one) that does not hold its start.
            return refuse(why, "point " + std::to_string(s) + " links into a loop it is not part of");
        }
    }
    return true;
}

}  // namespace

std::int32_t long_sqrt(std::int32_t n) {
    if (n <= 1) return n;
    // Bit-pair root over 16 rounds: bit starts at 2^30 and drops by a factor of four each round. r
    // ends as the floor root, and v ends as n - r * r.
    std::uint32_t v = static_cast<std::uint32_t>(n), r = 0, bit = 1u << 30;
    for (int i = 0; i < 16; i++) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    // 110 gives r 10 and rest 10, and 10 reaches 9, so the result is 11; 100 gives rest 0 and
    // stays 10.
    return static_cast<std::int32_t>(v >= r - 1 ? r + 1 : r);
}

std::int32_t wld_wall_length(const WldPoint& a, const WldPoint& b) {
    // Uses 64-bit differences because two coordinates in -32768..32767 can differ by 65535, whose
    // square passes 32 bits.
    std::int64_t dx = static_cast<std::int64_t>(b.x) - a.x, dy = static_cast<std::int64_t>(b.y) - a.y;
    std::int64_t sq = dx * dx + dy * dy;
    if (sq > INT32_MAX) return -1;
    return long_sqrt(static_cast<std::int32_t>(sq));
}

bool check_wld(const Wld& w, std::string* why) {
    const std::size_t np = w.points.size(), nr = w.regions.size();
    if (np > wld_max_points) return refuse(why, "more than 8192 points");
    if (nr > wld_max_regions) return refuse(why, "more than 8192 regions");
    if (w.walls.size() > wld_max_walls) return refuse(why, "more than 8192 walls");
    if (w.flags.size() > wld_max_flags) return refuse(why, "more than 1000 flags");
    // A NUL inside the name is refused too, because the file keeps the name NUL-ended and read_wld
    // would cut it there.
    if (w.general.name.size() > wld_name_chars || w.general.name.find('\0') != std::string::npos)
        return refuse(why, "level name longer than 23 characters");
    // A negative index means none and passes; any other index must be below the region count.
    auto region_ok = [nr](int r) { return r < 0 || static_cast<std::size_t>(r) < nr; };
    for (std::size_t i = 0; i < np; i++) {
        const WldPoint& p = w.points[i];
        std::string at = "point " + std::to_string(i);
        if (p.x < wld_min_coord || p.x > wld_max_coord || p.y < wld_min_coord || p.y > wld_max_coord)
            return refuse(why, at + ": coordinates outside -32768..32767");
        if (p.link >= 0 && static_cast<std::size_t>(p.link) >= np) return refuse(why, at + ": link to no point");
    }
    for (std::size_t i = 0; i < nr; i++) {
        const WldRegion& r = w.regions[i];
        if (!region_ok(r.below) || !region_ok(r.above))
            return refuse(why, "region " + std::to_string(i) + ": below or above is no region");
    }
    for (std::size_t i = 0; i < w.walls.size(); i++) {
        const WldWall& l = w.walls[i];
        std::string at = "wall " + std::to_string(i);
        if (l.p1 < 0 || l.p2 < 0 || static_cast<std::size_t>(l.p1) >= np || static_cast<std::size_t>(l.p2) >= np)
            return refuse(why, at + ": end point is no point");
        // front must name a real region; only back may be negative.
        if (l.front < 0 || !region_ok(l.front)) return refuse(why, at + ": front is no region");
        if (!region_ok(l.back)) return refuse(why, at + ": back is no region");
        if (l.back == l.front) return refuse(why, at + ": back is its own front");
        std::int32_t len = wld_wall_length(w.points[l.p1], w.points[l.p2]);
        if (len < 0 || len > wld_max_length) return refuse(why, at + ": longer than 32767");
    }
    // links_close follows links as indexes, so it runs only after the point loop has found every
    // link in range.
    return links_close(w.points, why);
}

bool read_wld(const std::uint8_t* data, std::size_t len, Wld* out, std::string* why) {
    *out = Wld{};
    // The magic and the editor-section length take 12 bytes, and all eight magic bytes must match.
    if (len < 12 || std::memcmp(data, wld_magic, 8) != 0) return refuse(why, "not a WLD file");
    std::int32_t n = get32(data + 8);
    // Editor section, 4 bytes not interpreted, then four counts.
    if (n < 0 || static_cast<std::uint64_t>(n) + 24 > len) return refuse(why, "truncated WLD header");
    const std::uint8_t* p = data + 16 + n;
    int np = get16(p), nr = get16(p + 2), nw = get16(p + 4), nf = get16(p + 6);
    if (np < 0 || nr < 0 || nw < 0 || nf < 0) return refuse(why, "negative record count");
    if (nf > wld_max_flags) return refuse(why, "more than 1000 flags");
    // The whole length is checked once here, so the record loops need no further bounds checks.
    // With no editor section, 2 points, 1 region, 3 walls and no flags, the sum is 24 + 32 + 36 +
    // 132 + 68 = 292 bytes.
    std::uint64_t need = 24 + static_cast<std::uint64_t>(n) + std::uint64_t(np) * wld_point_bytes +
                         std::uint64_t(nr) * wld_region_bytes + std::uint64_t(nw) * wld_wall_bytes +
                         std::uint64_t(nf) * wld_flag_bytes + wld_general_bytes;
    if (need > len) return refuse(why, "truncated WLD records");
    p += 8;
    out->points.resize(np);
    for (WldPoint& q : out->points) {
        q.type = get32(p);
        q.x = get32(p + 4);
        q.y = get32(p + 8);
        // Bytes 12 and 13 of a point record are not read, so write_wld writes them as zero.
        q.link = get16(p + 14);
        p += wld_point_bytes;
    }
    out->regions.resize(nr);
    for (WldRegion& r : out->regions) {
        r.type = get32(p);
        r.floor = get16(p + 4);
        r.ceil = get16(p + 6);
        r.below = get16(p + 8);
        r.above = get16(p + 10);
        r.floor_tex = get32(p + 12);
        r.ceil_tex = get32(p + 16);
        // Region bytes 20 to 29 and 32 to 35 are not read.
        r.shade = get16(p + 30);
        p += wld_region_bytes;
    }
    out->walls.resize(nw);
    for (WldWall& l : out->walls) {
        l.type = get32(p);
        l.p1 = get16(p + 4);
        l.p2 = get16(p + 6);
        l.front = get16(p + 8);
        l.back = get16(p + 10);
        l.upper = get32(p + 12);
        l.middle = get32(p + 16);
        l.lower = get32(p + 20);
        l.shade = get16(p + 34);
        l.tex_x = get16(p + 36);
        l.tex_y = get16(p + 38);
        l.param = get16(p + 40);
        p += wld_wall_bytes;
    }
    out->flags.resize(nf);
    for (WldFlag& f : out->flags) {
        f.x = get32(p);
        f.y = get32(p + 4);
        f.number = get32(p + 8);
        p += wld_flag_bytes;
    }
    WldGeneral& g = out->general;
    // strnlen stops at 23 bytes, so a name with no NUL in the file still ends at 23 characters.
    g.name.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), wld_name_chars));
    g.sky = get32(p + 40);
    for (int i = 0; i < 3; i++) g.length[i] = get16(p + 58 + 2 * i);
    g.angle = get16(p + 64);
    if (!check_wld(*out, why)) {
        *out = Wld{};
        return false;
    }
    return true;
}

bool write_wld(const Wld& w, std::vector<std::uint8_t>* out, std::string* why) {
    if (!check_wld(w, why)) return false;
    std::vector<std::uint8_t>& b = *out;
    // The buffer is sized exactly and zero-filled, so the unread record gaps, the editor-section
    // length, the four bytes after it and the name's NUL all come out zero.
    b.assign(24 + w.points.size() * wld_point_bytes + w.regions.size() * wld_region_bytes +
                 w.walls.size() * wld_wall_bytes + w.flags.size() * wld_flag_bytes + wld_general_bytes,
             0);
    std::memcpy(b.data(), wld_magic, 8);
    std::uint8_t* p = b.data() + 16;  // editor section of length 0, 4 bytes not interpreted
    put16(p, static_cast<std::int16_t>(w.points.size()));
    put16(p + 2, static_cast<std::int16_t>(w.regions.size()));
    put16(p + 4, static_cast<std::int16_t>(w.walls.size()));
    put16(p + 6, static_cast<std::int16_t>(w.flags.size()));
    p += 8;
    for (const WldPoint& q : w.points) {
        put32(p, q.type);
        put32(p + 4, q.x);
        put32(p + 8, q.y);
        // A negative link, below, above or back is always stored as -1.
        put16(p + 14, q.link < 0 ? -1 : q.link);
        p += wld_point_bytes;
    }
    for (const WldRegion& r : w.regions) {
        put32(p, r.type);
        put16(p + 4, r.floor);
        put16(p + 6, r.ceil);
        put16(p + 8, r.below < 0 ? -1 : r.below);
        put16(p + 10, r.above < 0 ? -1 : r.above);
        put32(p + 12, r.floor_tex);
        put32(p + 16, r.ceil_tex);
        put16(p + 30, r.shade);
        p += wld_region_bytes;
    }
    for (const WldWall& l : w.walls) {
        put32(p, l.type);
        put16(p + 4, l.p1);
        put16(p + 6, l.p2);
        put16(p + 8, l.front);
        put16(p + 10, l.back < 0 ? -1 : l.back);
        put32(p + 12, l.upper);
        put32(p + 16, l.middle);
        put32(p + 20, l.lower);
        put16(p + 34, l.shade);
        put16(p + 36, l.tex_x);
        put16(p + 38, l.tex_y);
        put16(p + 40, l.param);
        p += wld_wall_bytes;
    }
    for (const WldFlag& f : w.flags) {
        put32(p, f.x);
        put32(p + 4, f.y);
        put32(p + 8, f.number);
        p += wld_flag_bytes;
    }
    // At most 23 bytes are copied, and the zero fill supplies the NUL.
    std::memcpy(p, w.general.name.data(), w.general.name.size());
    put32(p + 40, w.general.sky);
    for (int i = 0; i < 3; i++) put16(p + 58 + 2 * i, w.general.length[i]);
    put16(p + 64, w.general.angle);
    return true;
}

}  // namespace kemdx::formats
