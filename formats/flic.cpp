/*
 * Decodes the chunks of one FLIC frame into a caller's 8-bit canvas and palette, and writes a
 * whole FLC file from a list of frames. decode_flic_frame walks the chunk headers, wraps each body
 * in an In reader and dispatches on the chunk type. Every pixel decoder writes through one Clip,
 * which drops pixels outside the canvas. Overruns are recorded in In::ok, so a bad chunk stops
 * early and the frame moves on to the next chunk. make_flc writes changed colours, a byte-run
 * first frame, word deltas against the previous frame, and a closing frame back to the first.
 */
#include "formats/flic.h"

#include <algorithm>
#include <cstring>

namespace kemdx::formats {

namespace {

// Little-endian, as are all fields of the format.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A bounded reader over one chunk: every read past the end fails and sets ok = false.
struct In {
    const std::uint8_t* p;
    std::size_t n, at = 0;
    bool ok = true;
    // at never passes n, so n - at cannot wrap. Once a read fails, ok stays false and every later
    // read fails too, which lets the decoders' loops end on in.ok.
    bool has(std::size_t k) {
        if (n - at < k) ok = false;
        return ok;
    }
    // A failed read returns 0, or null from take, and leaves at where it was.
    int u8() { return has(1) ? p[at++] : 0; }
    int s8() { return static_cast<std::int8_t>(u8()); }
    int u16() {
        if (!has(2)) return 0;
        at += 2;
        return get16(p + at - 2);
    }
    // The result points into the chunk itself; nothing is copied.
    const std::uint8_t* take(std::size_t k) {
        if (!has(k)) return nullptr;
        at += k;
        return p + at - k;
    }
};

// The animation's pixels that fall inside the canvas, in animation coordinates:
// columns [x0, x1), rows [y0, y1).
struct Clip {
    const FlicCanvas& c;
    std::int64_t x0, x1, y0, y1;
    // (c.x, c.y) is where the animation's origin lands on the canvas, and either may be negative.
    // With c.x = -10, a canvas 320 wide and an animation 640 wide, x0 = 10 and x1 = min(640, 330)
    // = 330.
    Clip(const FlicCanvas& canvas, int w, int h) : c(canvas) {
        x0 = std::max<std::int64_t>(0, -static_cast<std::int64_t>(c.x));
        y0 = std::max<std::int64_t>(0, -static_cast<std::int64_t>(c.y));
        x1 = std::min<std::int64_t>(w, static_cast<std::int64_t>(c.width) - c.x);
        y1 = std::min<std::int64_t>(h, static_cast<std::int64_t>(c.height) - c.y);
        if (!c.pixels || c.width <= 0 || c.height <= 0 || c.stride < c.width) x1 = x0;  // nothing visible
    }
    bool row_visible(std::int64_t ay) const { return ay >= y0 && ay < y1 && x0 < x1; }
    std::uint8_t* at(std::int64_t ax, std::int64_t ay) const {
        // The offset is computed in 64 bits so large strides or positions cannot overflow int.
        return c.pixels + (c.y + ay) * static_cast<std::int64_t>(c.stride) + (c.x + ax);
    }
    // The part [*a, *b) of [ax, ax + n) inside the clip; false when empty.
    bool span(std::int64_t ay, std::int64_t ax, std::int64_t n, std::int64_t* a, std::int64_t* b) const {
        // For example ax = -4, n = 10 and x0 = 0 give [0, 6); callers offset their source by a -
        // ax.
        if (!row_visible(ay) || n <= 0) return false;
        *a = std::max(ax, x0);
        *b = std::min(ax + n, x1);
        return *a < *b;
    }
    void copy(std::int64_t ay, std::int64_t ax, const std::uint8_t* src, std::int64_t n) const {
        std::int64_t a, b;
        if (span(ay, ax, n, &a, &b)) std::memcpy(at(a, ay), src + (a - ax), static_cast<std::size_t>(b - a));
    }
    void fill(std::int64_t ay, std::int64_t ax, std::uint8_t v, std::int64_t n) const {
        std::int64_t a, b;
        if (span(ay, ax, n, &a, &b)) std::memset(at(a, ay), v, static_cast<std::size_t>(b - a));
    }
    // n pixels alternating v0, v1 starting with v0 at ax.
    void fill_pairs(std::int64_t ay, std::int64_t ax, std::uint8_t v0, std::uint8_t v1, std::int64_t n) const {
        std::int64_t a, b;
        if (!span(ay, ax, n, &a, &b)) return;
        std::uint8_t* d = at(a, ay);
        // Parity comes from ax rather than a, so a run clipped on the left keeps its pattern: with
        // ax = -3, the first visible pixel k = 0 gets v1.
        for (std::int64_t k = a; k < b; k++) *d++ = ((k - ax) & 1) ? v1 : v0;
    }
};

// Each packet has a skip byte, added to the index where the last packet stopped, then a count byte
// in which 0 means 256, then three bytes per colour. shift 2 turns 63 into 252. Colours are still
// read when pal is null or the index has passed 255, so the reader stays aligned.
bool color_chunk(In& in, int shift, FlicPalette* pal) {
    int packets = in.u16();
    int index = 0;
    for (int p = 0; p < packets && in.ok; p++) {
        index += in.u8();
        int count = in.u8();
        if (count == 0) count = 256;
        const std::uint8_t* rgb = in.take(3 * static_cast<std::size_t>(count));
        if (!rgb) break;
        for (int k = 0; k < count; k++, index++) {
            if (index > 255 || !pal) continue;  // colours past the last entry are dropped
            for (int c = 0; c < 3; c++) pal->rgb[3 * index + c] = static_cast<std::uint8_t>(rgb[3 * k + c] << shift);
            pal->changed[index] = true;
            pal->any = true;
        }
    }
    return in.ok;
}

// Line-compressed delta: bytes, with a packet count per line.
bool delta_fli(In& in, const Clip& clip, int h) {
    // The body opens with the first line to change and the number of lines. Each line has a packet
    // count, and each packet a skip byte and a signed size. A positive size copies that many
    // bytes; a negative one repeats the next byte -size times. x may run past the width, and the
    // clip drops the excess.
    std::int64_t y = in.u16();
    int lines = in.u16();
    for (int l = 0; l < lines && in.ok && y < h; l++, y++) {
        int packets = in.u8();
        std::int64_t x = 0;
        for (int p = 0; p < packets && in.ok; p++) {
            x += in.u8();
            int size = in.s8();
            if (size >= 0) {
                const std::uint8_t* src = in.take(static_cast<std::size_t>(size));
                if (src) clip.copy(y, x, src, size);
                x += size;
            } else {
                std::uint8_t v = static_cast<std::uint8_t>(in.u8());
                if (in.ok) clip.fill(y, x, v, -size);
                x -= size;
            }
        }
    }
    return in.ok;
}

// Word-compressed delta: pairs of pixels, with opcode words before each line.
bool delta_flc(In& in, const Clip& clip, int w, int h) {
    // lines counts only lines that carry packets. A word with top bits 11 is a negative line skip,
    // so 0xFFFD skips 3. Top bits 10 put the low byte on the line's last pixel. Neither kind ends
    // the line. Any other word is the packet count: positive sizes copy that many pairs, negative
    // ones repeat one pair.
    int lines = in.u16();
    std::int64_t y = 0;
    while (lines > 0 && in.ok && y < h) {
        int word = in.u16();
        if (!in.ok) break;
        switch (word & 0xC000) {
            case 0xC000: y += 65536 - word; continue;  // skip lines
            case 0x8000: clip.fill(y, w - 1, static_cast<std::uint8_t>(word), 1); continue;  // last pixel
            case 0x4000: continue;  // undefined: ignored
            default: break;
        }
        std::int64_t x = 0;
        for (int p = 0; p < word && in.ok; p++) {
            x += in.u8();
            int size = in.s8();
            if (size >= 0) {
                const std::uint8_t* src = in.take(2 * static_cast<std::size_t>(size));
                if (src) clip.copy(y, x, src, 2 * size);
                x += 2 * size;
            } else {
                const std::uint8_t* pair = in.take(2);
                if (pair) clip.fill_pairs(y, x, pair[0], pair[1], -2 * size);
                x -= 2 * size;
            }
        }
        y++;
        lines--;
    }
    return in.ok;
}

// Byte runs covering every row; each row's packet count is a leftover of old
// writers (it cannot count past 255), so a row ends when its width is filled.
bool byte_run(In& in, const Clip& clip, int w, int h) {
    for (std::int64_t y = 0; y < h && in.ok; y++) {
        in.u8();
        std::int64_t x = 0;
        while (x < w && in.ok) {
            int count = in.s8();
            // A count of 0 reads nothing more and leaves x where it was, so the loop goes on with
            // the next byte.
            if (count > 0) {
                std::uint8_t v = static_cast<std::uint8_t>(in.u8());
                if (in.ok) clip.fill(y, x, v, count);
                x += count;
            } else if (count < 0) {
                const std::uint8_t* src = in.take(static_cast<std::size_t>(-count));
                if (src) clip.copy(y, x, src, -count);
                x -= count;
            }
        }
    }
    return in.ok;
}

// The body is w*h raw bytes, row after row. A short body copies the rows and partial row it holds
// and returns false; zero rows or zero width return true.
bool fli_copy(In& in, const Clip& clip, int w, int h) {
    for (std::int64_t y = 0; y < h; y++) {
        std::size_t row = std::min<std::size_t>(static_cast<std::size_t>(w), in.n - in.at);
        clip.copy(y, 0, in.p + in.at, static_cast<std::int64_t>(row));
        in.at += row;
        if (row < static_cast<std::size_t>(w)) return false;
    }
    return true;
}

}  // namespace

// Only the two known types are accepted. FLI keeps its speed in a 16-bit word that is multiplied
// by 14 here; FLC keeps it in a 32-bit word. h is written only on success.
bool parse_flic_header(const std::uint8_t* data, std::size_t len, FlicHeader* h) {
    if (!data || len < flic_header_bytes) return false;
    FlicHeader r;
    r.size = get32(data);
    r.type = get16(data + 4);
    if (r.type != flic_type_fli && r.type != flic_type_flc) return false;
    r.frames = get16(data + 6);
    r.width = get16(data + 8);
    r.height = get16(data + 10);
    r.depth = get16(data + 12);
    r.speed = r.type == flic_type_fli ? get16(data + 16) * 14u : get32(data + 16);
    *h = r;
    return true;
}

// Frame and prefix chunks both pass. size must at least cover the header, so stepping by it moves
// past the header.
bool parse_frame_header(const std::uint8_t* data, std::size_t len, FlicFrameHeader* f) {
    if (!data || len < flic_frame_header_bytes) return false;
    FlicFrameHeader r;
    r.size = get32(data);
    r.type = get16(data + 4);
    r.chunks = get16(data + 6);
    if ((r.type != flic_frame && r.type != flic_prefix) || r.size < flic_frame_header_bytes) return false;
    *f = r;
    return true;
}

// Null data counts as empty, so any announced chunk fails. Each chunk's size includes its own
// header. A size too small, or one running past len, stops the frame at once, with earlier chunks
// already applied. Otherwise the next chunk is found by size whether or not the body decoded, so a
// bad body only makes the result false. Unknown types are skipped.
bool decode_flic_frame(const std::uint8_t* data, std::size_t len, int chunks, int anim_w, int anim_h,
                       const FlicCanvas& canvas, FlicPalette* palette) {
    if (!data) len = 0;
    int w = std::max(anim_w, 0), h = std::max(anim_h, 0);
    Clip clip(canvas, w, h);
    std::size_t at = 0;
    bool whole = true;
    for (int c = 0; c < chunks; c++) {
        if (len - at < flic_chunk_header_bytes) return false;  // fewer chunks than announced
        std::uint32_t size = get32(data + at);
        std::uint16_t type = get16(data + at + 4);
        if (size < flic_chunk_header_bytes || size > len - at) return false;
        In in{data + at + flic_chunk_header_bytes, size - flic_chunk_header_bytes};
        bool ok = true;
        switch (type) {
            case flic_chunk::color_256: ok = color_chunk(in, 0, palette); break;
            case flic_chunk::color_64: ok = color_chunk(in, 2, palette); break;
            case flic_chunk::delta_fli: ok = delta_fli(in, clip, h); break;
            case flic_chunk::delta_flc: ok = delta_flc(in, clip, w, h); break;
            // The black chunk ignores its body and sets the visible part of the animation to index
            // 0.
            case flic_chunk::black:
                for (std::int64_t y = 0; y < h; y++) clip.fill(y, 0, 0, w);
                break;
            case flic_chunk::byte_run: ok = byte_run(in, clip, w, h); break;
            case flic_chunk::fli_copy: ok = fli_copy(in, clip, w, h); break;
            default: break;
        }
        whole = whole && ok;
        at += size;
    }
    return whole;
}

// --- writer ---

namespace {

// Little-endian, matching get16 and get32.
void put16(std::vector<std::uint8_t>& o, int v) {
    o.push_back(static_cast<std::uint8_t>(v));
    o.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
    put16(o, static_cast<int>(v & 0xFFFF));
    put16(o, static_cast<int>(v >> 16));
}
void set32(std::vector<std::uint8_t>& o, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; k++) o[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// The size word counts the chunk header as well as the body, as decode_flic_frame expects.
void chunk(std::vector<std::uint8_t>& frame, int type, const std::vector<std::uint8_t>& body) {
    put32(frame, static_cast<std::uint32_t>(body.size() + flic_chunk_header_bytes));
    put16(frame, type);
    frame.insert(frame.end(), body.begin(), body.end());
}

// Colours of `pal` that differ from `old` (all of them when old is null).
std::vector<std::uint8_t> colours(const std::vector<std::uint8_t>& pal, const std::vector<std::uint8_t>* old) {
    std::vector<std::uint8_t> body(2, 0);
    int packets = 0, index = 0;
    for (int k = 0; k < 256;) {
        auto same = [&](int i) { return old && std::memcmp(&pal[3 * i], &(*old)[3 * i], 3) == 0; };
        if (same(k)) {
            k++;
            continue;
        }
        int end = k;
        while (end < 256 && !same(end)) end++;
        body.push_back(static_cast<std::uint8_t>(k - index));
        body.push_back(static_cast<std::uint8_t>(end - k));  // 256 is written as 0
        body.insert(body.end(), pal.begin() + 3 * k, pal.begin() + 3 * end);
        packets++;
        index = k = end;
    }
    body[0] = static_cast<std::uint8_t>(packets);
    body[1] = 0;
    return packets ? body : std::vector<std::uint8_t>{};
}

// Each row gets a count placeholder, later filled with the packet count cut to eight bits;
// byte_run ignores it. Runs of three or more equal bytes, and the row's tail, get positive counts.
// Other bytes go out as a literal with a negative count, up to the next run of three. Both are
// capped at 127 so they fit a signed byte.
std::vector<std::uint8_t> byte_runs(const std::uint8_t* px, int w, int h) {
    std::vector<std::uint8_t> body;
    for (int y = 0; y < h; y++) {
        const std::uint8_t* row = px + static_cast<std::size_t>(y) * w;
        std::size_t count_at = body.size();
        body.push_back(0);
        int packets = 0;
        for (int x = 0; x < w;) {
            int run = 1;
            while (x + run < w && run < 127 && row[x + run] == row[x]) run++;
            if (run >= 3 || x + run == w) {
                body.push_back(static_cast<std::uint8_t>(run));
                body.push_back(row[x]);
                x += run;
            } else {
                int lit = 0;  // up to the next run of three
                while (x + lit < w && lit < 127 &&
                       !(x + lit + 2 < w && row[x + lit] == row[x + lit + 1] && row[x + lit] == row[x + lit + 2]))
                    lit++;
                body.push_back(static_cast<std::uint8_t>(-lit));
                body.insert(body.end(), row + x, row + x + lit);
                x += lit;
            }
            packets++;
        }
        body[count_at] = static_cast<std::uint8_t>(packets);
    }
    return body;
}

// One line of a word delta: the packets for the pixel pairs that differ.
void delta_line(std::vector<std::uint8_t>& body, const std::uint8_t* now, const std::uint8_t* old, int pairs,
                int* packets) {
    int x = 0;  // pair where the last packet ended
    for (int p = 0; p < pairs;) {
        if (now[2 * p] == old[2 * p] && now[2 * p + 1] == old[2 * p + 1]) {
            p++;
            continue;
        }
        // The skip byte counts pixels, two per pair. A gap of 300 pairs writes two empty packets,
        // moving x to 254, then a skip of 92.
        while (2 * (p - x) > 255) {  // a gap too wide for one skip byte: empty packets of 127 pairs
            body.push_back(254);
            body.push_back(0);
            x += 127;
            (*packets)++;
        }
        auto same_pair = [&](int a, int b) { return now[2 * a] == now[2 * b] && now[2 * a + 1] == now[2 * b + 1]; };
        // Three or more identical pairs go out as one repeated pair, whether or not they changed.
        // Otherwise the packet is a literal of consecutive changed pairs, at least one long
        // because pair p differs.
        int run = 1;
        while (p + run < pairs && run < 127 && same_pair(p, p + run)) run++;
        body.push_back(static_cast<std::uint8_t>(2 * (p - x)));
        if (run >= 3) {
            body.push_back(static_cast<std::uint8_t>(-run));
            body.push_back(now[2 * p]);
            body.push_back(now[2 * p + 1]);
        } else {
            run = 0;
            while (p + run < pairs && run < 127 &&
                   (now[2 * (p + run)] != old[2 * (p + run)] || now[2 * (p + run) + 1] != old[2 * (p + run) + 1]))
                run++;
            body.push_back(static_cast<std::uint8_t>(run));
            body.insert(body.end(), now + 2 * p, now + 2 * (p + run));
        }
        (*packets)++;
        p += run;
        x = p;
    }
}

// Rows equal to old are counted and written as skip words only before the next changed row, so
// trailing unchanged rows cost nothing. A skip of k lines is the word 65536 - k, at most 16384 per
// word so its top bits stay 11: 16384 gives 0xC000. With an odd width the last pixel is outside
// the pairs and gets its own word before the line's packet count.
std::vector<std::uint8_t> word_delta(const std::uint8_t* now, const std::uint8_t* old, int w, int h) {
    std::vector<std::uint8_t> body(2, 0);
    int lines = 0, skip = 0;
    for (int y = 0; y < h; y++) {
        const std::uint8_t* a = now + static_cast<std::size_t>(y) * w;
        const std::uint8_t* b = old + static_cast<std::size_t>(y) * w;
        if (std::memcmp(a, b, static_cast<std::size_t>(w)) == 0) {
            skip++;
            continue;
        }
        for (; skip > 0; skip -= std::min(skip, 16384)) put16(body, 65536 - std::min(skip, 16384));
        if ((w & 1) && a[w - 1] != b[w - 1]) put16(body, 0x8000 | a[w - 1]);
        std::size_t count_at = body.size();
        put16(body, 0);
        int packets = 0;
        delta_line(body, a, b, w / 2, &packets);
        body[count_at] = static_cast<std::uint8_t>(packets);
        body[count_at + 1] = static_cast<std::uint8_t>(packets >> 8);
        lines++;
    }
    body[0] = static_cast<std::uint8_t>(lines);
    body[1] = static_cast<std::uint8_t>(lines >> 8);
    // With no changed row the body is empty, and make_flc then writes no delta chunk for that
    // frame.
    return lines ? body : std::vector<std::uint8_t>{};
}

}  // namespace

std::vector<std::uint8_t> make_flc(int width, int height, const std::vector<FlicFrame>& frames, std::uint32_t speed) {
    std::vector<std::uint8_t> out(flic_header_bytes, 0);
    // Bytes 4 and 5 hold the type word at the offset parse_flic_header checks; the frame count,
    // width and height are cut to 16 bits.
    out[4] = 0x12;
    out[5] = 0xAF;
    out[6] = static_cast<std::uint8_t>(frames.size());
    out[7] = static_cast<std::uint8_t>(frames.size() >> 8);
    out[8] = static_cast<std::uint8_t>(width);
    out[9] = static_cast<std::uint8_t>(width >> 8);
    out[10] = static_cast<std::uint8_t>(height);
    out[11] = static_cast<std::uint8_t>(height >> 8);
    out[12] = 8;   // depth
    out[14] = 3;   // flags: written whole
    set32(out, 16, speed);
    out[38] = out[40] = 1;  // aspect 1:1
    // Offset 80 gets the position of the first frame, just after the header; offset 84 is set
    // below to the position of the second.
    set32(out, 80, flic_header_bytes);

    const std::size_t n = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> grey(768);
    // The starting palette is grey: entry e has all three bytes equal to e, since bytes 3e..3e+2
    // all divide down to e.
    for (int k = 0; k < 768; k++) grey[k] = static_cast<std::uint8_t>(k / 3);
    std::vector<std::uint8_t> blank(n, 0);
    const std::vector<std::uint8_t>* pal = &grey;
    const std::vector<std::uint8_t>* last = &blank;
    // A frame whose pixel count differs from width times height is encoded as blank, and a palette
    // that is not 768 bytes long keeps the previous one.
    auto pixels_of = [&](const FlicFrame& f) { return f.pixels.size() == n ? &f.pixels : &blank; };

    // Frames 1..n, then the ring frame back to the first.
    for (std::size_t i = 0; i <= frames.size() && !frames.empty(); i++) {
        // The last pass, i == frames.size(), encodes frame 0 again as a delta from the last frame,
        // and the header's frame count leaves it out. With no frames only the header is written.
        const FlicFrame& f = frames[i % frames.size()];
        if (i == 1) set32(out, 84, static_cast<std::uint32_t>(out.size()));
        std::vector<std::uint8_t> body;
        int chunks = 0;
        const std::vector<std::uint8_t>* new_pal = f.palette.size() == 768 ? &f.palette : pal;
        // Frame 0 compares against nothing, so all 256 colours are written.
        std::vector<std::uint8_t> c = colours(*new_pal, i == 0 ? nullptr : pal);
        if (!c.empty()) chunk(body, flic_chunk::color_256, c), chunks++;
        pal = new_pal;
        const std::vector<std::uint8_t>* now = pixels_of(f);
        if (i == 0) {
            chunk(body, flic_chunk::byte_run, byte_runs(now->data(), width, height));
            chunks++;
        } else {
            std::vector<std::uint8_t> d = word_delta(now->data(), last->data(), width, height);
            if (!d.empty()) chunk(body, flic_chunk::delta_flc, d), chunks++;
        }
        last = now;
        put32(out, static_cast<std::uint32_t>(body.size() + flic_frame_header_bytes));
        put16(out, flic_frame);
        put16(out, chunks);
        // The rest of the frame header is left zero.
        out.resize(out.size() + 8, 0);
        out.insert(out.end(), body.begin(), body.end());
    }
    // The total length goes in the first word, which parse_flic_header reads as size.
    set32(out, 0, static_cast<std::uint32_t>(out.size()));
    return out;
}

}  // namespace kemdx::formats
