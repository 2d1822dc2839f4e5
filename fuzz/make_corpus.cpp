// Writes the seed corpus of the fuzz targets with the project's own writers:
// make_corpus DIR creates DIR/<target>/ with a few small well-formed files (and
// programs assembled from the project's test programs and examples).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "formats/coder.h"
#include "formats/flic.h"
#include "formats/formats.h"
#include "formats/packed_files.h"
#include "tools/assembler.h"
#include "tools/restools.h"
#include "tools/wldtext.h"
#include "vm/functions.h"
#include "vm/memmap.h"

using namespace kemdx;
namespace fs = std::filesystem;

namespace {

formats::Image image(int w, int h, int code) {
    formats::Image img;
    img.width = w;
    img.height = h;
    img.code = code;
    for (int i = 0; i < w * h; i++) img.pixels.push_back(static_cast<std::uint8_t>((i * 7 + code) % 5 == 0 ? 0 : i % 256));
    img.points = {{static_cast<std::int16_t>(w / 2), static_cast<std::int16_t>(h / 2)}, {1, 1}};
    return img;
}

bool put(const fs::path& dir, const std::string& name, const formats::Bytes& data) {
    fs::create_directories(dir);
    return tools::write_file((dir / name).string(), data);
}

std::string read_text(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Programs for the two program targets: the test programs, the examples (with
// errors ignored, so they run past the files they cannot find), and programs that call every runtime function with small arguments,
// sixteen functions to a program.
std::vector<std::pair<std::string, std::string>> program_sources() {
    std::vector<std::pair<std::string, std::string>> out;
    const fs::path src = KEMDX_SOURCE_DIR;
    for (const char* name : {"tests/programs/args.asm", "tests/programs/exit3.asm", "tests/programs/forever.asm",
                             "examples/demo.asm", "examples/scroller.asm"}) {
        std::string text = read_text(src / name);
        if (text.empty()) continue;
        std::string stem = fs::path(name).stem().string();
        // The examples stop at the first file they cannot find unless errors are ignored.
        const bool example = std::string(name).rfind("examples/", 0) == 0;
        out.push_back({stem, example ? ".ignore_errors\n" + text : text});
    }
    // Loops that never yield: the jump budget ends them (a plain jump, and a
    // comparison branching back).
    out.push_back({"spin", "main:\n    TYPE 1\n    PARAMS 0\nloop:\n    JUMP loop\n"});
    out.push_back({"spin_compare", "main:\n    TYPE 1\n    PARAMS 0\nloop:\n    PUSH 1\n    PUSH 2\n    GT\n    JUMPF loop\n"});
    const int values[] = {1, 0, 100, 50, 2, 10, 1, 0, 5, 3, 1, 1};
    std::string body;
    int in_body = 0, part = 0;
    for (int f = 0; f < 256; f++) {
        const auto& info = vm::function_info[static_cast<std::size_t>(f)];
        if (info.name && info.args >= 0 && f != vm::f_exit) {
            for (int a = 0; a < info.args; a++) body += "    PUSH " + std::to_string(values[a % 12]) + "\n";
            body += "    CALLF " + std::to_string(f) + "\n    DROP\n";
            in_body++;
        }
        if (in_body == 16 || (f == 255 && in_body > 0)) {
            out.push_back({"calls" + std::to_string(part++),
                           ".ignore_errors\n.global pad[64]\n.string s, 16, \"a.fpg\"\nmain:\n    TYPE 1\n    PARAMS 0\n"
                           "loop:\n" + body + "    FRAME\n    JUMP loop\n"});
            body.clear();
            in_body = 0;
        }
    }
    return out;
}

// A RIFF WAVE file of PCM samples; `extra` puts a chunk the reader must skip
// before the samples.
formats::Bytes wav(int channels, int rate, int bits, const formats::Bytes& samples, bool extra) {
    formats::Bytes w = formats::make_wav(channels, rate, bits, samples.data(), samples.size());
    if (extra) {
        static const std::uint8_t list[12] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
        w.insert(w.begin() + 36, list, list + 12);
        formats::wr32(&w[4], formats::rd32(&w[4]) + 12);
    }
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus DIR\n");
        return 2;
    }
    fs::path root = argv[1];
    std::uint8_t pal[768];
    for (int i = 0; i < 768; i++) pal[i] = static_cast<std::uint8_t>((i * 5) % 64);
    formats::Bytes fpg = formats::make_fpg({image(4, 3, 1), image(2, 5, 7)}, pal);
    formats::Bytes map = formats::make_map(image(5, 4, 1), pal);
    formats::Bytes pcx = formats::make_pcx(image(5, 3, 1), pal);
    formats::Bytes palf = formats::make_pal(pal);
    std::vector<formats::Image> glyphs(256);
    glyphs['A'] = image(3, 4, 1);
    glyphs['B'] = image(2, 4, 2);
    formats::Bytes fnt = formats::make_fnt(glyphs, {}, pal);
    const std::int32_t sums[3] = {11, 22, 33};
    formats::Bytes pack, zip;
    std::string why;
    std::vector<formats::PackMember> members(2);
    members[0].name = "hero.fpg";
    members[0].data = fpg;
    members[1].name = "a.map";
    members[1].data = map;
    bool ok = formats::make_pack(members, sums, &pack, &why);
    members[0].name = "fpg/hero.fpg";
    ok = ok && tools::build_zip(members, &zip, &why);
    ok = ok && put(root / "fpg", "two.fpg", fpg) && put(root / "map", "a.map", map) &&
         put(root / "map", "a.pcx", pcx) && put(root / "pal", "a.pal", palf) && put(root / "pal", "a.pcx", pcx) &&
         put(root / "pal", "a.map", map) && put(root / "fnt", "a.fnt", fnt) && put(root / "pack", "a.dat", pack) &&
         put(root / "zip", "a.zip", zip);
    // Expressions for calculate: every token, nesting, and the postfix limit.
    const char* exprs[] = {"(2+3)*4 - -7 % 3 << 1 >> 1", "0x1F ^^ 6 || 3 && not !0 xor 1",
                           "sqrt(16) / .5 mod 3 + pi*1000 and 255 or 8", "((((((1))))))+sqrt sqrt 256",
                           "1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1"};
    const char* names[] = {"ops.txt", "bits.txt", "words.txt", "nest.txt", "long.txt"};
    for (int i = 0; ok && i < 5; i++)
        ok = put(root / "calculate", names[i], formats::Bytes(exprs[i], exprs[i] + std::strlen(exprs[i])));
    // Compressed and encoded files, and text tables plain and scrambled.
    formats::Bytes plain(3000, 0), zx;
    for (std::size_t i = 0; i < plain.size(); i += 7) plain[i] = static_cast<std::uint8_t>(i);
    ok = ok && formats::compress_zx(plain.data(), plain.size(), &zx) == formats::Packed::ok;
    formats::Bytes dj(formats::encoded_magic, formats::encoded_magic + 8);
    dj.insert(dj.end(), plain.begin(), plain.begin() + 100);
    formats::code_payload(dj.data() + 8, 100, "key");
    const std::string table = "# texts\r1 \"one\" \"t\\nwo\"\r300 \"zero\\#\" 255 \"x\" \"y\"";
    formats::Bytes texts(table.begin(), table.end()), scrambled = {'Z', 'k', '!', 0};
    scrambled.insert(scrambled.end(), table.begin(), table.end());
    formats::coder(scrambled.data() + 4, table.size(), static_cast<std::int32_t>(table.size()), "mavo");
    ok = ok && put(root / "zx", "a.zx", zx) && put(root / "zx", "a.dj", dj) && put(root / "texts", "a.txt", texts) &&
         put(root / "texts", "b.txt", scrambled);
    // Animations: a palette change and small changes between frames, at an
    // even and an odd width (the odd one uses the last-pixel word).
    for (int w : {6, 5}) {
        std::vector<formats::FlicFrame> frames(3);
        for (int i = 0; i < 3; i++) {
            formats::FlicFrame& f = frames[i];
            for (int k = 0; k < w * 4; k++) f.pixels.push_back(static_cast<std::uint8_t>(k % 5 == i ? 9 : k / 3));
            if (i != 1) f.palette.assign(pal, pal + 768);
        }
        frames[2].palette[30] = 200;
        std::string name = "a";  // appended, not built with operator+ (a false warning)
        name += std::to_string(w);
        name += ".flc";
        ok = ok && put(root / "flic", name, formats::make_flc(w, 4, frames));
    }
    // A small level: two rooms, a doorway, a loop of three linked points, a point linked to itself, flags.
    formats::Wld level;
    formats::Bytes wld;
    ok = ok && tools::parse_wld_text("name \"seed\"\nsky 3\nlengths 1 2 3\nangle 45\n"
                                     "point 0 0\npoint 64 0 link 5\npoint 64 64\npoint 0 64 link 3\n"
                                     "point 128 0 link 1\npoint 128 64 link 4\n"
                                     "region floor 0 ceil 64 floortex 1 ceiltex 2 shade 3\n"
                                     "region floor 8 ceil 56 below 0 above 0 anchored\n"
                                     "wall 0 1 front 0 middle 1\nwall 1 2 front 0 back 1 upper 1 lower 2 two-sided\n"
                                     "wall 2 3 front 0 middle 1 blocks\nwall 3 0 front 0 middle 1\n"
                                     "wall 1 4 front 1 middle 1\nwall 4 5 front 1 middle 1\nwall 5 2 front 1 middle 1\n"
                                     "wall 5 5 front 1\nflag 10 10 1\nflag 100 20 2\n",
                                     &level, &why) &&
         formats::write_wld(level, &wld, &why) && put(root / "wld", "rooms.wld", wld);
    // Sounds: WAV files of 8-bit mono and 16-bit stereo samples, and raw 8-bit PCM.
    formats::Bytes wave(400);
    for (std::size_t i = 0; i < wave.size(); i++) wave[i] = static_cast<std::uint8_t>(128 + (i % 20 < 10 ? 40 : -40));
    ok = ok && put(root / "wav", "mono8.wav", wav(1, 11025, 8, wave, false)) &&
         put(root / "wav", "stereo16.wav", wav(2, 22050, 16, wave, true)) && put(root / "wav", "raw.pcm", wave);
    // Files a game reads back: a saved block, and the same encoded, compressed,
    // and compressed then encoded.
    formats::Bytes saved(plain.begin(), plain.begin() + 600), coded(formats::encoded_magic, formats::encoded_magic + 8),
        packed, both(formats::encoded_magic, formats::encoded_magic + 8);
    coded.insert(coded.end(), saved.begin(), saved.end());
    formats::code_payload(coded.data() + 8, saved.size(), "key");
    ok = ok && formats::compress_zx(saved.data(), saved.size(), &packed) == formats::Packed::ok;
    both.insert(both.end(), packed.begin(), packed.end());
    formats::code_payload(both.data() + 8, packed.size(), "key");
    ok = ok && put(root / "save", "block.sav", saved) && put(root / "save", "coded.sav", coded) &&
         put(root / "save", "packed.sav", packed) && put(root / "save", "both.sav", both);
    // Programs: whole files for the loader, header and own words for the runs.
    for (const auto& [name, text] : program_sources()) {
        tools::AsmResult r = tools::assemble(text, name);
        if (!r.ok) {
            std::fprintf(stderr, "make_corpus: %s\n", r.error.c_str());
            ok = false;
            continue;
        }
        formats::Bytes run;
        for (std::size_t w = 0; w < r.words.size(); w++)
            if (w < 10 || w >= static_cast<std::size_t>(mm::first_program_word))
                for (int k = 0; k < 4; k++) run.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(r.words[w]) >> (8 * k)));
        ok = ok && put(root / "vm", name + ".bin", run);
        if (name.rfind("calls", 0) != 0) ok = ok && put(root / "image", name + ".prg", r.program);
    }
    tools::AsmResult big = tools::assemble(".stub 11984\nmain:\n    TYPE 1\n    PARAMS 0\n    FRAME\n    PUSH 0\n    CALLF exit\n", "big");
    ok = ok && big.ok && put(root / "image", "big_stub.prg", big.program);
    if (!ok) std::fprintf(stderr, "make_corpus: %s\n", why.empty() ? "cannot write" : why.c_str());
    return ok ? 0 : 1;
}
