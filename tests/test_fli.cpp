// FLI/FLC animations: every chunk type decoded against frames written out by
// hand, clipping at every edge of the background, lying and cut files, the
// writer's files read back frame by frame (and by ffmpeg when it is there), and
// start_fli / frame_fli / end_fli / reset_fli in running programs.
#include <cstdlib>
#include <random>

#include "formats/flic.h"
#include "media/media.h"
#include "platform/platform.h"
#include "tests/res_helpers.h"

namespace {

using namespace kemdx;
using namespace kemdx::test;
using formats::FlicCanvas;
using formats::FlicPalette;
using platform::plat;
namespace ck = formats::flic_chunk;
using Bytes = std::vector<std::uint8_t>;

// --- a small writer of FLIC pieces, byte by byte ---

struct W {
    // Bytes written so far; each writer appends and returns *this, so calls chain.
    Bytes b;
    W& u8(int v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // Little-endian: u16(0x1234) appends 0x34 and then 0x12.
    W& u16(int v) { return u8(v).u8(v >> 8); }
    // The low 16 bits go first, so the 32-bit value is little-endian as well.
    W& u32(std::uint32_t v) { return u16(static_cast<int>(v & 0xFFFF)).u16(static_cast<int>(v >> 16)); }
    W& raw(const Bytes& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
};

// A chunk is a 32-bit size that counts its own 6-byte header, then a 16-bit type, then the body. A
// 2-byte body gives a size of 8.
Bytes chunk(int type, const Bytes& body) { return W().u32(static_cast<std::uint32_t>(body.size() + 6)).u16(type).raw(body).b; }

// A frame header is 16 bytes: a 32-bit size that includes the header, the type, the chunk count,
// and then zeros. count defaults to the real number of chunks; tests pass another count to make a
// frame lie.
Bytes frame(const std::vector<Bytes>& chunks, int type = formats::flic_frame, int count = -1) {
    Bytes body;
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    W w;
    w.u32(static_cast<std::uint32_t>(body.size() + 16)).u16(type).u16(count < 0 ? static_cast<int>(chunks.size()) : count);
    // Only 8 header bytes were written, so the rest of the 16 are padded with zeros.
    w.b.resize(16, 0);
    return w.raw(body).b;
}

// Writes the 128-byte file header with a size of 0, then appends the frames and puts the real
// total size into the first four bytes. After the type come the frame count, width, height, depth
// 8, the value 3, and the 32-bit speed 5.
Bytes flic(int type, int w, int h, int frames, const std::vector<Bytes>& frame_list) {
    W f;
    f.u32(0).u16(type).u16(frames).u16(w).u16(h).u16(8).u16(3).u32(5);
    f.b.resize(128, 0);
    for (const Bytes& fr : frame_list) f.raw(fr);
    formats::wr32(f.b.data(), static_cast<std::int32_t>(f.b.size()));
    return f.b;
}

// A canvas with a margin of guard bytes around it: the decoder must never touch them.
struct Screen {
    // Bytes outside the canvas hold this value, so guards_intact catches any write that left the
    // canvas.
    static constexpr std::uint8_t guard = 0xEE;
    // stride is w + 3: three guard bytes follow each row, with one guard row above the canvas and
    // one below.
    int w, h, stride;
    Bytes mem;
    // mem starts out all guard bytes, and only the w x h inside is set to fill.
    Screen(int w_, int h_, std::uint8_t fill = 0) : w(w_), h(h_), stride(w_ + 3), mem((h_ + 2) * (w_ + 3), guard) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) mem[(y + 1) * stride + x] = fill;
    }
    // pixels points at the first byte of mem row 1, which is the canvas's row 0. x and y place the
    // animation on this canvas, possibly partly or wholly off it.
    FlicCanvas canvas(int x = 0, int y = 0) {
        FlicCanvas c;
        c.pixels = mem.data() + stride;
        c.stride = stride;
        c.width = w;
        c.height = h;
        c.x = x;
        c.y = y;
        return c;
    }
    // Copies out the w x h inside, row by row, without the guards.
    Bytes picture() const {
        Bytes p;
        for (int y = 0; y < h; y++) p.insert(p.end(), mem.begin() + (y + 1) * stride, mem.begin() + (y + 1) * stride + w);
        return p;
    }
    // Every byte outside rows 1..h and columns 0..w-1 must still hold guard. There is no guard
    // column on the left, but a write at column -1 lands in the last guard column of the row
    // above, so it is still caught.
    bool guards_intact() const {
        for (std::size_t i = 0; i < mem.size(); i++) {
            std::size_t row = i / stride, col = i % stride;
            bool inside = row >= 1 && row <= static_cast<std::size_t>(h) && col < static_cast<std::size_t>(w);
            if (!inside && mem[i] != guard) return false;
        }
        return true;
    }
};

// Decodes one frame's chunks (the bytes after its header).
bool decode(const Bytes& fr, int aw, int ah, const FlicCanvas& c, FlicPalette* pal = nullptr) {
    formats::FlicFrameHeader fh;
    EXPECT_TRUE(formats::parse_frame_header(fr.data(), fr.size(), &fh));
    return formats::decode_flic_frame(fr.data() + 16, fr.size() - 16, fh.chunks, aw, ah, c, pal);
}

// --- one chunk of each type, with the frame it must give ---

TEST(FlicDecoder, ByteRunFillsRowsByWidth) {
    // Row 0: a run; row 1: literals then a run; row 2: literals, with a wrong packet count.
    Bytes body = W().u8(1).u8(4).u8(7)
                     .u8(2).u8(0xFE).u8(1).u8(2).u8(2).u8(9)
                     .u8(9).u8(0xFC).u8(1).u8(2).u8(3).u8(4).b;
    Screen s(4, 3, 5);
    // A positive count repeats the next byte, and a negative one copies that many literal bytes:
    // row 1 reads 0xFE (two literals 1, 2) and then two 9s. Row 2 stops once its 4 pixels are
    // filled, so its stated packet count of 9 changes nothing.
    EXPECT_TRUE(decode(frame({chunk(ck::byte_run, body)}), 4, 3, s.canvas()));
    EXPECT_EQ(s.picture(), (Bytes{7, 7, 7, 7, 1, 2, 9, 9, 1, 2, 3, 4}));
    EXPECT_TRUE(s.guards_intact());
}

TEST(FlicDecoder, CopyAndBlack) {
    Screen s(3, 2, 5);
    // fli_copy holds raw pixels row by row, so six bytes fill the 3 x 2 frame.
    EXPECT_TRUE(decode(frame({chunk(ck::fli_copy, {1, 2, 3, 4, 5, 6})}), 3, 2, s.canvas()));
    EXPECT_EQ(s.picture(), (Bytes{1, 2, 3, 4, 5, 6}));
    // Black covers the animation, not the rest of the screen.
    Screen big(4, 3, 5);
    // The animation is 3 x 2 on a 4 x 3 canvas, so only that part turns 0; the last column and the
    // last row keep 5.
    EXPECT_TRUE(decode(frame({chunk(ck::black, {})}), 3, 2, big.canvas()));
    EXPECT_EQ(big.picture(), (Bytes{0, 0, 0, 5, 0, 0, 0, 5, 5, 5, 5, 5}));
    EXPECT_TRUE(big.guards_intact());
}

TEST(FlicDecoder, LineDeltaStartsBelowTheSkippedLines) {
    // Skip 1 line, 2 lines: the first has a copy after a column skip and a
    // repeat; the second has no packets.
    Bytes body = W().u16(1).u16(2).u8(2).u8(1).u8(2).u8(8).u8(9).u8(0).u8(0xFE).u8(3).u8(0).b;
    Screen s(5, 4, 5);
    EXPECT_TRUE(decode(frame({chunk(ck::delta_fli, body)}), 5, 4, s.canvas()));
    EXPECT_EQ(s.picture(), (Bytes{5, 5, 5, 5, 5, 5, 8, 9, 3, 3, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
    // Skipping 5 lines changes nothing above row 5.
    Screen t(2, 8, 5);
    EXPECT_TRUE(decode(frame({chunk(ck::delta_fli, W().u16(5).u16(3).u8(1).u8(0).u8(0xFE).u8(1)
                                                        .u8(0).u8(1).u8(0).u8(2).u8(1).u8(2).b)}), 2, 8, t.canvas()));
    EXPECT_EQ(t.picture(), (Bytes{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 1, 1, 5, 5, 1, 2}));
}

TEST(FlicDecoder, WordDeltaOpcodesAndPairs) {
    // Width 5: skip one line, set row 1's last pixel, then its packets (a copied
    // pair at column 0, a repeated pair at column 2 after an ignored word);
    // the next line holds a packet that skips 2 columns and copies one pair.
    Bytes body = W().u16(2)
                     .u16(0xFFFF).u16(0x8000 | 0x42).u16(2).u8(0).u8(1).u8(10).u8(11).u8(0).u8(0xFF).u8(12).u8(13)
                     .u16(0x4000).u16(1).u8(2).u8(1).u8(20).u8(21).b;
    Screen s(5, 4, 5);
    // 0xFFFF, read as -1, skips one line. 0x8000 | 0x42 puts 0x42 in the row's last column, 4.
    // Then come 2 packets: count 1 copies the pair 10, 11 to columns 0 and 1, and 0xFF (-1)
    // repeats 12, 13 once on columns 2 and 3. The 0x4000 word passes without effect before the
    // next line's packet, which skips 2 columns and copies 20, 21.
    EXPECT_TRUE(decode(frame({chunk(ck::delta_flc, body)}), 5, 4, s.canvas()));
    EXPECT_EQ(s.picture(), (Bytes{5, 5, 5, 5, 5, 10, 11, 12, 13, 0x42, 5, 5, 20, 21, 5, 5, 5, 5, 5, 5}));
    EXPECT_TRUE(s.guards_intact());
    // A repeat of -3 pairs writes six pixels alternating.
    Screen t(6, 1, 5);
    // 0xFD is -3, so the pair 1, 2 is written three times.
    EXPECT_TRUE(decode(frame({chunk(ck::delta_flc, W().u16(1).u16(1).u8(0).u8(0xFD).u8(1).u8(2).b)}), 6, 1, t.canvas()));
    EXPECT_EQ(t.picture(), (Bytes{1, 2, 1, 2, 1, 2}));
    // After an odd column skip the pairs start on an odd column.
    Screen u(5, 1, 5);
    // After skipping 1 column, 0xFE repeats 1, 2 twice over columns 1 to 4.
    EXPECT_TRUE(decode(frame({chunk(ck::delta_flc, W().u16(1).u16(1).u8(1).u8(0xFE).u8(1).u8(2).b)}), 5, 1, u.canvas()));
    EXPECT_EQ(u.picture(), (Bytes{5, 1, 2, 1, 2}));
}

TEST(FlicDecoder, PaletteChunks) {
    // Colours 2 and 3 after skipping 2, colour 5 after skipping 1 more.
    Bytes c256 = W().u16(2).u8(2).u8(2).raw({10, 20, 30, 40, 50, 60}).u8(1).u8(1).raw({255, 128, 1}).b;
    FlicPalette p;
    Screen s(1, 1);
    EXPECT_TRUE(decode(frame({chunk(ck::color_256, c256)}), 1, 1, s.canvas(), &p));
    EXPECT_TRUE(p.any);
    for (int k = 0; k < 256; k++) EXPECT_EQ(p.changed[k], k == 2 || k == 3 || k == 5) << k;
    EXPECT_EQ(Bytes(p.rgb + 6, p.rgb + 12), (Bytes{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(Bytes(p.rgb + 15, p.rgb + 18), (Bytes{255, 128, 1}));
    // 6-bit levels are shifted up; a count of 0 means all 256.
    Bytes all = W().u16(1).u8(0).u8(0).b;
    for (int k = 0; k < 256; k++) all.insert(all.end(), {static_cast<std::uint8_t>(k % 64), 63, 0});
    FlicPalette q;
    // One color_64 packet with count 0 marks every entry changed. Red k % 64 comes back as (k %
    // 64) * 4, and green 63 comes back as 252.
    EXPECT_TRUE(decode(frame({chunk(ck::color_64, all)}), 1, 1, s.canvas(), &q));
    for (int k = 0; k < 256; k++) {
        ASSERT_TRUE(q.changed[k]);
        ASSERT_EQ(q.rgb[3 * k], (k % 64) * 4);
        ASSERT_EQ(q.rgb[3 * k + 1], 252);
    }
    // Colours past entry 255 are dropped.
    FlicPalette r;
    // Skip 255 and take 3: only entry 255 is written, and its rgb starts at 3 * 255 = 765.
    EXPECT_TRUE(decode(frame({chunk(ck::color_256, W().u16(1).u8(255).u8(3).raw(Bytes(9, 7)).b)}), 1, 1, s.canvas(), &r));
    EXPECT_TRUE(r.changed[255]);
    EXPECT_EQ(r.rgb[765], 7);
}

TEST(FlicDecoder, UnknownChunksAreSkipped) {
    Screen s(2, 1, 5);
    // The first chunk's size lets the decoder step over its 40 bytes to the copy chunk, which
    // still draws.
    EXPECT_TRUE(decode(frame({chunk(18, Bytes(40, 0xAB)), chunk(ck::fli_copy, {1, 2})}), 2, 1, s.canvas()));
    EXPECT_EQ(s.picture(), (Bytes{1, 2}));
}

// A frame with every pixel-drawing chunk type in turn, for the clipping tests.
std::vector<Bytes> drawing_frames(int w, int h) {
    // Five frames, each covering every row of a w x h animation with values that change by row, so
    // a misplaced line shows.
    Bytes copy;
    for (int i = 0; i < w * h; i++) copy.push_back(static_cast<std::uint8_t>(1 + i % 250));
    W run;
    // Each row holds two literals and then a run of w - 2 sevens, exactly w pixels.
    for (int y = 0; y < h; y++) run.u8(2).u8(static_cast<std::uint8_t>(-2)).u8(100 + y).u8(101 + y).u8(w - 2).u8(7);
    W lc;
    lc.u16(1).u16(h - 1);
    for (int y = 1; y < h; y++) lc.u8(1).u8(1).u8(static_cast<std::uint8_t>(-(w - 2))).u8(60 + y);
    W wd;
    wd.u16(h);
    // Each line sets its last pixel to 90 + y, then one packet repeats the pair 3, 4 w / 2 times.
    // For w = 7 that covers columns 0 to 5, and column 6 holds 90 + y.
    for (int y = 0; y < h; y++) wd.u16(0x8000 | (90 + y)).u16(1).u8(0).u8(static_cast<std::uint8_t>(-(w / 2))).u8(3).u8(4);
    return {frame({chunk(ck::fli_copy, copy)}), frame({chunk(ck::byte_run, run.b)}), frame({chunk(ck::delta_fli, lc.b)}),
            frame({chunk(ck::delta_flc, wd.b)}), frame({chunk(ck::black, {})})};
}

TEST(FlicDecoder, ClippedAtEveryEdge) {
    // A 7 x 5 animation on a 6 x 4 canvas, placed from fully off the left or top (x -8, -7; y -6,
    // -5) to fully off the right or bottom (x 6, 7; y 4, 5), with partial overlaps in between.
    const int aw = 7, ah = 5, sw = 6, sh = 4;
    for (const Bytes& fr : drawing_frames(aw, ah)) {
        // The frame unclipped, on a canvas of its own size.
        Screen full(aw, ah, 9);
        ASSERT_TRUE(decode(fr, aw, ah, full.canvas()));
        Bytes ref = full.picture();
        for (int x : {-8, -7, -6, -1, 0, 1, 3, 5, 6, 7}) {
            for (int y : {-6, -5, -4, -1, 0, 1, 2, 3, 4, 5}) {
                Screen s(sw, sh, 9);
                // The return value is not checked here; only the pixels and guards are compared.
                decode(fr, aw, ah, s.canvas(x, y));
                Bytes want(sw * sh, 9);
                for (int py = 0; py < sh; py++)
                    for (int px = 0; px < sw; px++) {
                        int ax = px - x, ay = py - y;
                        // Canvas pixel (px, py) shows animation pixel (px - x, py - y) when that
                        // lies inside the animation. At x = -1, canvas column 0 shows reference
                        // column 1.
                        if (ax >= 0 && ax < aw && ay >= 0 && ay < ah) want[py * sw + px] = ref[ay * aw + ax];
                    }
                ASSERT_EQ(s.picture(), want) << "at " << x << "," << y;
                ASSERT_TRUE(s.guards_intact()) << "at " << x << "," << y;
            }
        }
    }
}

// Pixels that a chunk puts beyond the animation's width or height are dropped,
// even where the screen goes on.
TEST(FlicDecoder, NothingLandsOutsideTheAnimation) {
    // Each frame writes, or asks to write, beyond 3 columns or 2 rows. For example, the first case
    // skips 3 columns and copies 2 bytes, which would land on columns 3 and 4.
    struct Case {
        const char* what;
        Bytes frame;
    } cases[] = {
        {"line delta past the right edge", frame({chunk(ck::delta_fli, W().u16(0).u16(1).u8(1).u8(3).u8(2).u8(1).u8(2).b)})},
        {"line delta below the last line", frame({chunk(ck::delta_fli, W().u16(2).u16(1).u8(1).u8(0).u8(1).u8(1).b)})},
        {"line delta skip beyond 65535", frame({chunk(ck::delta_fli, W().u16(65535).u16(2).u8(1).u8(0).u8(1).u8(1).b)})},
        {"word delta past the right edge", frame({chunk(ck::delta_flc, W().u16(1).u16(1).u8(255).u8(127).raw(Bytes(254, 1)).b)})},
        {"word delta skipping below", frame({chunk(ck::delta_flc, W().u16(1).u16(0xC000).u16(1).u8(0).u8(1).u8(1).u8(1).b)})},
        {"word delta lines beyond the frame", frame({chunk(ck::delta_flc, W().u16(60000).u16(0).u16(0).u16(0).u16(1).u8(0).u8(1).u8(1).u8(1).b)})},
        {"byte run longer than the row", frame({chunk(ck::byte_run, W().u8(1).u8(100).u8(1).u8(1).u8(0x80).raw(Bytes(128, 1)).b)})},
        {"copy of a taller frame", frame({chunk(ck::fli_copy, Bytes(64, 1))})},
    };
    for (const Case& c : cases) {
        Screen s(6, 4, 5);
        // Each frame is decoded as a 3 x 2 animation at (0, 0) on a 6 x 4 canvas. Whether it is
        // refused is not checked, only that columns 3 to 5 and rows 2 and 3 keep 5.
        decode(c.frame, 3, 2, s.canvas());
        Bytes p = s.picture();
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 6; x++)
                if (x >= 3 || y >= 2) {
                    ASSERT_EQ(p[y * 6 + x], 5) << c.what << " at " << x << "," << y;
                }
        EXPECT_TRUE(s.guards_intact()) << c.what;
    }
}

TEST(FlicDecoder, LyingAndCutFramesAreRefused) {
    // Two colours, byte-run rows of 7s and 8s, then a word delta copying the pair 1, 2 onto row 0.
    // Decoded whole, this frame gives the picture checked at the end.
    Bytes good = frame({chunk(ck::color_256, W().u16(1).u8(0).u8(2).raw(Bytes(6, 1)).b),
                        chunk(ck::byte_run, W().u8(1).u8(4).u8(7).u8(1).u8(4).u8(8).b),
                        chunk(ck::delta_flc, W().u16(1).u16(1).u8(0).u8(1).u8(1).u8(2).b)});
    // Each frame lies in one way: a chunk count of 3 with one chunk; a first-chunk size at offset
    // 16 (right after the frame header) that runs past the end, is INT32_MIN, or is below the
    // 6-byte chunk header; packet counts far above the bytes given; or 3 copy bytes for a 4 x 2
    // frame.
    struct Case {
        const char* what;
        Bytes frame;
    } cases[] = {
        {"more chunks than there are", frame({chunk(ck::black, {})}, formats::flic_frame, 3)},
        {"chunk size past the end", [] { Bytes b = frame({chunk(ck::fli_copy, {1, 2})}); formats::wr32(&b[16], 1000); return b; }()},
        {"chunk size 2^31", [] { Bytes b = frame({chunk(ck::fli_copy, {1, 2})}); formats::wr32(&b[16], INT32_MIN); return b; }()},
        {"chunk size below its header", [] { Bytes b = frame({chunk(ck::fli_copy, {1, 2})}); formats::wr32(&b[16], 3); return b; }()},
        {"too many packets", frame({chunk(ck::delta_flc, W().u16(1).u16(0x3FFF).u8(0).u8(1).b)})},
        {"too many colour packets", frame({chunk(ck::color_256, W().u16(65535).u8(0).u8(1).u8(1).b)})},
        {"copy cut short", frame({chunk(ck::fli_copy, {1, 2, 3})})},
    };
    for (const Case& c : cases) {
        Screen s(4, 2, 5);
        FlicPalette p;
        EXPECT_FALSE(decode(c.frame, 4, 2, s.canvas(), &p)) << c.what;
        EXPECT_TRUE(s.guards_intact()) << c.what;
    }
    // Every cut of a good frame: refused or whole, never outside the buffer.
    for (std::size_t n = 16; n < good.size(); n++) {
        Screen s(4, 2, 5);
        FlicPalette p;
        // n - 16 bytes of chunk data, from none up to one short of all, with the chunk count still
        // 3; every such length must be refused.
        EXPECT_FALSE(formats::decode_flic_frame(good.data() + 16, n - 16, 3, 4, 2, s.canvas(), &p)) << n;
        ASSERT_TRUE(s.guards_intact()) << n;
    }
    Screen s(4, 2, 5);
    // Decoded whole, row 0 gets 1, 2 from the delta over the 7s.
    EXPECT_TRUE(decode(good, 4, 2, s.canvas()));
    EXPECT_EQ(s.picture(), (Bytes{1, 2, 7, 7, 8, 8, 8, 8}));
}

TEST(FlicDecoder, Headers) {
    formats::FlicHeader h;
    Bytes fli = flic(formats::flic_type_fli, 320, 200, 10, {});
    // Offset 16 holds the speed. The same stored 5 gives 70 for this FLI and 5 for the FLC below,
    // so the parser reads this field according to the type.
    formats::wr16(&fli[16], 5);
    ASSERT_TRUE(formats::parse_flic_header(fli.data(), fli.size(), &h));
    EXPECT_EQ(h.frames, 10);
    EXPECT_EQ(h.width, 320);
    EXPECT_EQ(h.height, 200);
    EXPECT_EQ(h.speed, 70u);  // 1/70 s units
    Bytes flc = flic(formats::flic_type_flc, 2, 3, 1, {});
    ASSERT_TRUE(formats::parse_flic_header(flc.data(), flc.size(), &h));
    EXPECT_EQ(h.type, formats::flic_type_flc);
    EXPECT_EQ(h.speed, 5u);
    // 127 bytes is one short of the 128-byte header.
    EXPECT_FALSE(formats::parse_flic_header(flc.data(), 127, &h));
    // Offset 4 holds the file type; a type the parser does not know is refused.
    formats::wr16(&flc[4], 0xAF13);
    EXPECT_FALSE(formats::parse_flic_header(flc.data(), flc.size(), &h));

    formats::FlicFrameHeader f;
    Bytes fr = frame({});
    EXPECT_TRUE(formats::parse_frame_header(fr.data(), fr.size(), &f));
    // 15 bytes cannot hold a 16-byte frame header, and a frame cannot claim a size of 15 either.
    EXPECT_FALSE(formats::parse_frame_header(fr.data(), 15, &f));
    formats::wr32(fr.data(), 15);
    EXPECT_FALSE(formats::parse_frame_header(fr.data(), fr.size(), &f));
    // Prefix frames are accepted, while other types such as 0x1234 are refused.
    Bytes pre = frame({}, formats::flic_prefix);
    EXPECT_TRUE(formats::parse_frame_header(pre.data(), pre.size(), &f));
    Bytes other = frame({}, 0x1234);
    EXPECT_FALSE(formats::parse_frame_header(other.data(), other.size(), &f));
}

// --- the writer, read back ---

std::vector<formats::FlicFrame> random_frames(int w, int h, int count, unsigned seed) {
    // The generator is seeded, so each case gets the same frames on every run.
    std::mt19937 rng(seed);
    std::vector<formats::FlicFrame> frames(count);
    for (int i = 0; i < count; i++) {
        formats::FlicFrame& f = frames[i];
        if (i == 0) {
            f.pixels.resize(static_cast<std::size_t>(w) * h);
            // One pixel in four is random and the rest are 3.
            for (auto& p : f.pixels) p = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 3);
        } else {
            f.pixels = frames[i - 1].pixels;
            // Up to 39 runs of 1 to 12 pixels, each cut at the end of the buffer, so the changes
            // between frames stay small.
            int changes = static_cast<int>(rng() % 40);
            for (int k = 0; k < changes; k++) {  // short runs and single pixels
                std::size_t at = rng() % f.pixels.size();
                std::size_t len = 1 + rng() % 12;
                std::uint8_t v = static_cast<std::uint8_t>(rng());
                for (std::size_t j = at; j < std::min(at + len, f.pixels.size()); j++) f.pixels[j] = v;
            }
        }
        // Palettes go on frame 0 and on frames 1, 4, 7 and so on; a frame without one keeps the
        // last palette given.
        if (i == 0 || i % 3 == 1) {
            f.palette.resize(768);
            for (auto& c : f.palette) c = static_cast<std::uint8_t>(rng());
        }
    }
    return frames;
}

// Plays a file through the decoder: the picture and colours after each frame.
struct Played {
    // pictures[i] and palettes[i] are the state after frame i. The palettes accumulate only the
    // entries each frame changes, starting from all zeros.
    std::vector<Bytes> pictures;
    std::vector<Bytes> palettes;
    int frames = 0;
};

// Walks the frames from the end of the file header; with_ring reads one frame past the header's
// count. A frame whose header fails, or whose size runs past the file, records a failure and stops
// the walk. The walk must end exactly at the end of the file.
Played play(const Bytes& file, bool with_ring) {
    Played out;
    formats::FlicHeader h;
    EXPECT_TRUE(formats::parse_flic_header(file.data(), file.size(), &h));
    Screen s(h.width, h.height);
    Bytes pal(768, 0);
    std::size_t at = formats::flic_header_bytes;
    for (int i = 0; i < h.frames + (with_ring ? 1 : 0); i++) {
        formats::FlicFrameHeader fh;
        if (!formats::parse_frame_header(file.data() + at, file.size() - at, &fh) || fh.size > file.size() - at) {
            ADD_FAILURE() << "frame " << i;
            break;
        }
        FlicPalette p;
        EXPECT_TRUE(formats::decode_flic_frame(file.data() + at + 16, fh.size - 16, fh.chunks, h.width, h.height,
                                               s.canvas(), &p));
        for (int k = 0; k < 256; k++)
            if (p.changed[k]) std::copy(p.rgb + 3 * k, p.rgb + 3 * k + 3, pal.begin() + 3 * k);
        out.pictures.push_back(s.picture());
        out.palettes.push_back(pal);
        at += fh.size;
    }
    out.frames = h.frames;
    EXPECT_EQ(at, file.size());
    return out;
}

TEST(FlicWriter, FramesComeBackExactly) {
    // Sizes include 1 x 1, the odd width 7 and a width of 600.
    struct Case {
        int w, h, frames;
    } cases[] = {{16, 8, 6}, {7, 5, 4}, {1, 1, 3}, {600, 3, 5}, {33, 40, 8}};
    for (const Case& c : cases) {
        // The seed is w * 31 + h; for example, 16 * 31 + 8 = 504.
        auto frames = random_frames(c.w, c.h, c.frames, static_cast<unsigned>(c.w * 31 + c.h));
        Bytes file = formats::make_flc(c.w, c.h, frames);
        Played p = play(file, true);
        // There is one picture more than there are frames: the ring frame.
        ASSERT_EQ(p.pictures.size(), static_cast<std::size_t>(c.frames + 1));
        Bytes pal;
        for (int i = 0; i < c.frames; i++) {
            // The palette expected for frame i is the last one given up to that frame.
            if (!frames[i].palette.empty()) pal = frames[i].palette;
            ASSERT_EQ(p.pictures[i], frames[i].pixels) << c.w << "x" << c.h << " frame " << i;
            ASSERT_EQ(p.palettes[i], pal) << c.w << "x" << c.h << " frame " << i;
        }
        EXPECT_EQ(p.pictures.back(), frames[0].pixels) << "the ring frame leads back to the first";
        EXPECT_EQ(p.palettes.back(), frames[0].palette);
    }
}

// ffmpeg's own FLIC decoder reads the writer's files to the same pictures.
TEST(FlicWriter, FfmpegAgrees) {
    // command -v succeeds only when ffmpeg is on the path; otherwise the test is skipped.
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    char dir[] = "/tmp/kemdx-flcXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Even widths only: ffmpeg stores a line's last-pixel word at the end of
    // its own padded row rather than at the animation's last column.
    struct Case {
        int w, h, n;
    } cases[] = {{20, 6, 5}, {600, 4, 4}, {2, 9, 3}};
    for (const Case& c : cases) {
        auto frames = random_frames(c.w, c.h, c.n, static_cast<unsigned>(c.w));
        std::string in = std::string(dir) + "/a.flc", out = std::string(dir) + "/a.rgb";
        ASSERT_TRUE(tools::write_file(in, formats::make_flc(c.w, c.h, frames)));
        // ffmpeg decodes the file to raw 24-bit RGB, with one output frame per input frame.
        std::string cmd = "ffmpeg -v error -y -i " + in + " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " + out +
                          " > /dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << c.w << "x" << c.h;
        Bytes rgb;
        ASSERT_TRUE(tools::read_file(out, &rgb));
        const std::size_t px = static_cast<std::size_t>(c.w) * c.h;
        // There must be at least n frames of w x h x 3 bytes; extra output, such as the ring
        // frame, is allowed.
        ASSERT_GE(rgb.size(), c.n * px * 3) << c.w << "x" << c.h;
        Bytes pal;
        for (int i = 0; i < c.n; i++) {
            if (!frames[i].palette.empty()) pal = frames[i].palette;
            // Each pixel's RGB must equal the palette entry its index points to, with the palette
            // carried forward as in the writer test.
            for (std::size_t k = 0; k < px; k++)
                for (int ch = 0; ch < 3; ch++)
                    ASSERT_EQ(rgb[(i * px + k) * 3 + ch], pal[3 * frames[i].pixels[k] + ch])
                        << c.w << "x" << c.h << " frame " << i << " pixel " << k;
        }
    }
    std::filesystem::remove_all(dir);
}

// --- the runtime functions in running programs ---

class Fli : public InTempDir {
protected:
    // Sound is closed before the base fixture's teardown runs.
    void TearDown() override {
        media::close_sound();
        InTempDir::TearDown();
    }
};

// Frame i (0-based) of a w x h test animation: pixel (x, y) = 1 + x + y * w + i.
Bytes test_pixels(int w, int h, int i) {
    // Values wrap past 255 through the cast to uint8_t.
    Bytes p;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p.push_back(static_cast<std::uint8_t>(1 + x + y * w + i));
    return p;
}

Bytes test_animation(int w, int h, int n) {
    std::vector<formats::FlicFrame> frames(n);
    for (int i = 0; i < n; i++) frames[i].pixels = test_pixels(w, h, i);
    // Only frame 0 has a palette: entry k is red k, with green and blue 0.
    frames[0].palette.assign(768, 0);
    for (int k = 0; k < 256; k++) frames[0].palette[3 * k] = static_cast<std::uint8_t>(k);
    return formats::make_flc(w, h, frames);
}

// n copies of the same call.
std::vector<Call> repeat(Call c, int n) { return std::vector<Call>(n, c); }

TEST_F(Fli, FramesCountUpThenZero) {
    put("ten.flc", test_animation(4, 3, 10));
    auto calls = repeat({"frame_fli", {}}, 12);
    calls.insert(calls.begin(), {"start_fli", {"\"ten.flc\"", "0", "0"}});
    auto o = run(calls_program(calls));
    ASSERT_EQ(o.status, 0) << o.err;
    // start_fli gives the frame count, 10. Each frame_fli gives the number of the frame it drew, 1
    // to 10, and the two calls past the end give 0.
    EXPECT_EQ(results(o, 13), (std::vector<std::int32_t>{10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));
    // The last frame is on the background at the top-left corner.
    Bytes want = test_pixels(4, 3, 9);
    // copia2 is read with plat.vga_an as its row length. Column 4 and row 3, just outside the 4 x
    // 3 animation, stay 0.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) ASSERT_EQ(plat.copia2[y * plat.vga_an + x], want[y * 4 + x]);
    EXPECT_EQ(plat.copia2[4], 0);
    EXPECT_EQ(plat.copia2[3 * plat.vga_an], 0);
    // The colour chunk went to the colours shown (entry k is red k); the
    // program's palette is untouched.
    EXPECT_EQ(plat.pal32[200] & 0xFFFFFF, 200u << 16);
    // plat.paleta, compared byte for byte, still equals system_dac after the colour chunk.
    EXPECT_EQ(std::memcmp(plat.paleta, platform::system_dac, 768), 0);
}

TEST_F(Fli, DrawnAtItsPositionAndSeenInTheNextFrame) {
    put("a.flc", test_animation(6, 4, 2));
    // start at (-2, 197): two columns and the rows below the screen fall off.
    std::string p = ".string name, 16, \"a.flc\"\n.global r[4]\nmain:\n    TYPE 1\n    PARAMS 0\n"
                    "    PUSH r\n    PUSH name\n    PUSH -2\n    PUSH 197\n    CALLF start_fli\n    ASSIGNDROP\n"
                    "    PUSH r+1\n    CALLF frame_fli\n    ASSIGNDROP\n    FRAME\n"
                    "    PUSH 0\n    CALLF exit\n";
    auto o = run(p);
    ASSERT_EQ(o.status, 0) << o.err;
    // r+1 holds frame_fli's result, 1.
    EXPECT_EQ(o.word("r", 1), 1);
    Bytes want = test_pixels(6, 4, 0);
    // The 6 x 4 animation at (-2, 197) puts its columns 2 to 5 on screen columns 0 to 3 and its
    // rows 0 to 2 on screen rows 197 to 199. Screen (x, y) therefore shows animation pixel (x + 2,
    // y - 197).
    for (int y = 197; y < 200; y++)
        for (int x = 0; x < 4; x++) {
            std::uint8_t w = want[(y - 197) * 6 + x + 2];
            ASSERT_EQ(plat.copia2[y * 320 + x], w) << x << "," << y;
            // After FRAME, the shown copia holds the same pixels as copia2.
            ASSERT_EQ(plat.copia[y * 320 + x], w) << "shown " << x << "," << y;
        }
    // Column 4 and row 196 lie outside the drawn part.
    EXPECT_EQ(plat.copia2[197 * 320 + 4], 0);
    EXPECT_EQ(plat.copia2[196 * 320], 0);
    // The frame's palette step (the start-up fade) replaced the animation's colours.
    EXPECT_NE(plat.pal32[200] & 0xFFFFFF, 200u << 16);
}

// An FLI (6-bit colours, line deltas) frame by frame on the background.
TEST_F(Fli, FliChunksOnTheBackground) {
    // One color_64 packet for all 256 entries with red k % 64, so entry 63 ends up as 252 in
    // pal32.
    Bytes colours = W().u16(1).u8(0).u8(0).b;
    for (int k = 0; k < 256; k++) colours.insert(colours.end(), {static_cast<std::uint8_t>(k % 64), 0, 0});
    Bytes file = flic(formats::flic_type_fli, 4, 2, 3,
                      {frame({chunk(ck::color_64, colours), chunk(ck::byte_run, W().u8(1).u8(4).u8(7).u8(1).u8(0xFC).raw({1, 2, 3, 4}).b)}),
                       frame({chunk(ck::delta_fli, W().u16(1).u16(1).u8(1).u8(2).u8(0xFE).u8(9).b)}),
                       frame({chunk(ck::black, {})})});
    put("a.fli", file);
    struct Case {
        int frames;
        Bytes picture;
    } cases[] = {{1, {7, 7, 7, 7, 1, 2, 3, 4}}, {2, {7, 7, 7, 7, 1, 2, 9, 9}}, {3, {0, 0, 0, 0, 0, 0, 0, 0}}};
    // Each case is a fresh run that plays 1, 2 or 3 frames.
    for (const Case& c : cases) {
        auto calls = repeat({"frame_fli", {}}, c.frames);
        calls.insert(calls.begin(), {"start_fli", {"\"a.fli\"", "0", "0"}});
        auto o = run(calls_program(calls));
        ASSERT_EQ(o.status, 0) << o.err;
        // r[frames] holds the last frame_fli's result, which is that frame's number.
        EXPECT_EQ(o.word("r", c.frames), c.frames);
        Bytes got;
        // Five columns per row are read, so want gets a 0 for column 4 of both rows.
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 5; x++) got.push_back(plat.copia2[y * 320 + x]);
        Bytes want = c.picture;
        want.insert(want.begin() + 4, 0);  // the column beside the animation
        want.push_back(0);
        EXPECT_EQ(got, want) << c.frames;
        EXPECT_EQ(plat.pal32[63] & 0xFFFFFF, 252u << 16);
    }
}

TEST_F(Fli, FullScreenAnimationIsSeen) {
    std::vector<formats::FlicFrame> frames(1);
    frames[0].pixels.assign(320 * 200, 33);
    put("big.flc", formats::make_flc(320, 200, frames));
    std::string p = ".string name, 16, \"big.flc\"\nmain:\n    TYPE 1\n    PARAMS 0\n"
                    "    PUSH name\n    PUSH 0\n    PUSH 0\n    CALLFDROP start_fli\n    CALLFDROP frame_fli\n    FRAME\n"
                    "    PUSH 0\n    CALLF exit\n";
    auto o = run(p);
    ASSERT_EQ(o.status, 0) << o.err;
    // A 320 x 200 frame of 33 covers the whole shown screen after one FRAME.
    EXPECT_EQ(plat.copia, Bytes(320 * 200, 33));
}

TEST_F(Fli, EndResetAndRestart) {
    put("a.flc", test_animation(2, 2, 3));
    auto o = run(calls_program({{"start_fli", {"\"a.flc\"", "0", "0"}}, {"frame_fli", {}}, {"reset_fli", {}},
                                {"frame_fli", {}}, {"end_fli", {}}, {"frame_fli", {}},
                                {"start_fli", {"\"a.flc\"", "0", "0"}}, {"frame_fli", {}}, {"start_fli", {"\"a.flc\"", "0", "0"}},
                                {"frame_fli", {}}, {"end_fli", {}}, {"end_fli", {}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    // Traced: start gives 3, frame 1, reset_fli 0, frame 2, end_fli 0, and frame 0 with nothing
    // open. Then start gives 3 and frame 1; a second start while one is open gives 3 again, and
    // its frame gives 1. The two end_fli calls both give 0.
    EXPECT_EQ(results(o, 12), (std::vector<std::int32_t>{3, 1, 0, 2, 0, 0, 3, 1, 3, 1, 0, 0}));
}

TEST_F(Fli, ErrorsAndFailureResults) {
    put("not.flc", Bytes(200, 1));
    put("short.flc", Bytes(10, 0));
    // A missing file raises 147, and a file that is not a FLIC, or is too short, raises 130.
    struct Case {
        const char* file;
        int error;
    } cases[] = {{"\"missing.flc\"", 147}, {"\"not.flc\"", 130}, {"\"short.flc\"", 130}};
    for (const Case& c : cases) {
        auto o = run(calls_program({{"start_fli", {c.file, "0", "0"}}}));
        // When the error is not ignored, it stops the run with status 26 and names start_fli.
        EXPECT_EQ(o.status, 26) << c.file;
        EXPECT_NE(o.err.find("error " + std::to_string(c.error) + " in start_fli"), std::string::npos) << o.err;
        // With c.error as calls_program's second argument, the run ends with 0 and both calls give
        // 0.
        auto ign = run(calls_program({{"start_fli", {c.file, "0", "0"}}, {"frame_fli", {}}}, {c.error}));
        EXPECT_EQ(ign.status, 0) << c.file;
        EXPECT_EQ(results(ign, 2), (std::vector<std::int32_t>{0, 0})) << c.file;
    }
}

// Files that lie about their frames end the animation; the game goes on.
TEST_F(Fli, LyingFilesEndTheAnimation) {
    Bytes good = test_animation(4, 3, 3);
    Bytes zero = good;
    // Offset 6 holds the frame count.
    formats::wr16(&zero[6], 0);
    Bytes huge_frame = good;
    formats::wr32(&huge_frame[128], INT32_MIN);  // the first frame's size: 2^31
    Bytes cut = good;
    cut.resize(cut.size() - 20);  // inside the ring frame: frames 1..3 are whole
    Bytes cut_early = good;
    // The file is cut 30 bytes into the first frame, which starts at offset 128.
    cut_early.resize(128 + 30);
    Bytes bad_type = good;
    // Offset 132 is the first frame's type field, 4 bytes after its size.
    formats::wr16(&bad_type[132], 0x1234);
    std::size_t ring = 128;
    // Summing the three frame sizes from offset 128 gives the start of the ring frame; no_ring
    // ends there.
    for (int i = 0; i < 3; i++) ring += static_cast<std::uint32_t>(formats::rd32(&good[ring]));
    Bytes no_ring(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(ring));
    // results lists start_fli's result and then the first three frame_fli results; the fourth
    // frame_fli's 0 is appended below. A count of 0 gives 0 throughout, a bad first frame gives 3
    // and then 0s, and a damaged or missing ring frame still plays all three frames.
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::int32_t> results;
    } cases[] = {
        {"frame count 0", zero, {0, 0, 0, 0}},
        {"frame of 2^31 bytes", huge_frame, {3, 0, 0, 0}},
        {"cut in the ring frame", cut, {3, 1, 2, 3}},
        {"no ring frame", no_ring, {3, 1, 2, 3}},
        {"cut in the first frame", cut_early, {3, 0, 0, 0}},
        {"bad frame type", bad_type, {3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        put("a.flc", c.file);
        auto o = run(calls_program({{"start_fli", {"\"a.flc\"", "0", "0"}}, {"frame_fli", {}}, {"frame_fli", {}},
                                    {"frame_fli", {}}, {"frame_fli", {}}}));
        ASSERT_EQ(o.status, 0) << c.what << o.err;
        std::vector<std::int32_t> want = c.results;
        want.push_back(0);
        EXPECT_EQ(results(o, 5), want) << c.what;
    }
}

// A prefix frame takes its turn but is not drawn.
TEST_F(Fli, PrefixFrameIsNotDecoded) {
    // The first of the two frames is a prefix holding a copy of 8, 8; the second is a byte run of
    // 5 then 6 on the single row.
    put("p.flc", flic(formats::flic_type_flc, 2, 1, 2,
                      {frame({chunk(ck::fli_copy, {8, 8})}, formats::flic_prefix), frame({chunk(ck::byte_run, W().u8(1).u8(1).u8(5).u8(1).u8(6).b)})}));
    auto o = run(calls_program({{"start_fli", {"\"p.flc\"", "0", "0"}}, {"frame_fli", {}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 2), (std::vector<std::int32_t>{2, 1}));
    // After one frame_fli, the prefix frame has counted as frame 1, but the background still holds
    // 0, not 8.
    EXPECT_EQ(plat.copia2[0], 0);
    o = run(calls_program({{"start_fli", {"\"p.flc\"", "0", "0"}}, {"frame_fli", {}}, {"frame_fli", {}}}));
    EXPECT_EQ(results(o, 3), (std::vector<std::int32_t>{2, 1, 2}));
    // The second frame_fli draws the byte run.
    EXPECT_EQ(plat.copia2[0], 5);
    EXPECT_EQ(plat.copia2[1], 6);
}

TEST_F(Fli, FoundInTheZipDataPackButNotInThePackFile) {
    Bytes anim = test_animation(2, 2, 2);
    formats::Bytes zip;
    std::string why;
    ASSERT_TRUE(tools::build_zip({{"fli/intro.fli", anim}}, &zip, &why)) << why;
    put("data.kem", zip);
    // Asked for as "INTRO.FLI", the member is found under fli/ in the zip despite the different
    // case.
    auto o = run(calls_program({{"start_fli", {"\"INTRO.FLI\"", "0", "0"}}, {"frame_fli", {}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 2), (std::vector<std::int32_t>{2, 1}));
    fs::remove("data.kem");

    // 147 is the error start_fli raised for a missing file above, and it is passed to
    // calls_program here.
    std::string prog = calls_program({{"start_fli", {"\"intro.fli\"", "0", "0"}}}, {147});
    auto a = tools::assemble(prog);
    formats::Bytes pack;
    // The pack is built for this very program, with intro.fli at its top level.
    ASSERT_TRUE(tools::build_pack(a.program, {{"intro.fli", anim}}, &pack, &why)) << why;
    put("game.dat", pack);
    o = run(prog);
    ASSERT_EQ(o.status, 0) << o.err;
    // start_fli's result in r is 0 and the run ends with 0, so the pack member was not opened.
    EXPECT_EQ(o.word("r"), 0);
}

}  // namespace
