// Shared by the resource tests: a scratch working folder, programs that call a
// list of runtime functions, and small graphics and palettes.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "library/library.h"
#include "library/resources.h"
#include "runtime/startup.h"
#include "tests/harness.h"
#include "tools/restools.h"
#include "vm/vm.h"

namespace kemdx::test {

namespace fs = std::filesystem;

// Each test runs in a folder of its own, removed afterwards.
class InTempDir : public testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        char templ[] = "/tmp/kemdx-testXXXXXX";
        dir_ = mkdtemp(templ);
        fs::current_path(dir_);
        library::files.exebin.clear();
        library::files.datastartpos = 0;
        library::files.zip_trace = false;
    }
    void TearDown() override {
        library::reset();
        library::reset_files();
        library::closefiles();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    static void put(const std::string& path, const formats::Bytes& data) {
        fs::path p(path);
        if (p.has_parent_path()) fs::create_directories(p.parent_path());
        ASSERT_TRUE(tools::write_file(path, data)) << path;
    }
    fs::path old_, dir_;
};

// One runtime call: arguments are numbers, or "\"text\"" for a string.
struct Call {
    std::string fn;
    std::vector<std::string> args;
};

// A program that ignores the given error numbers, makes the calls in order
// storing each result in r[i], and ends with exit(0).
inline std::string calls_program(const std::vector<Call>& calls, const std::vector<int>& ignore = {}) {
    std::string data, code;
    int strings = 0;
    for (int n : ignore) code += "    PUSH " + std::to_string(n) + "\n    CALLFDROP ignore_error\n";
    for (std::size_t i = 0; i < calls.size(); i++) {
        code += "    PUSH r+" + std::to_string(i) + "\n";
        for (const std::string& a : calls[i].args) {
            if (!a.empty() && a[0] == '"') {
                std::string name = "s";  // appended, not built with operator+ (a false warning)
                name += std::to_string(strings++);
                data += ".string " + name + ", 255, " + a + "\n";
                code += "    PUSH " + name + "\n";
            } else {
                code += "    PUSH " + a + "\n";
            }
        }
        code += "    CALLF " + calls[i].fn + "\n    ASSIGNDROP\n";
    }
    return data + ".global r[" + std::to_string(calls.size() + 1) + "]\nmain:\n    TYPE 1\n    PARAMS 0\n" + code +
           "    PUSH 0\n    CALLF exit\n";
}

inline std::vector<std::int32_t> results(const Outcome& o, std::size_t n) {
    std::vector<std::int32_t> r;
    for (std::size_t i = 0; i < n; i++) r.push_back(o.word("r", static_cast<int>(i)));
    return r;
}

// A palette whose colour i is (i, 63 - i, i / 2) in 6-bit levels (modulo 64).
inline std::vector<std::uint8_t> ramp_palette(int shift = 0) {
    std::vector<std::uint8_t> p(768);
    for (int i = 0; i < 256; i++) {
        int k = (i + shift) % 64;
        p[3 * i] = static_cast<std::uint8_t>(k);
        p[3 * i + 1] = static_cast<std::uint8_t>(63 - k);
        p[3 * i + 2] = static_cast<std::uint8_t>(k / 2);
    }
    return p;
}

inline formats::Image test_image(int w, int h, int code = 1, int seed = 3) {
    formats::Image img;
    img.width = w;
    img.height = h;
    img.code = code;
    for (int i = 0; i < w * h; i++) img.pixels.push_back(static_cast<std::uint8_t>((i * seed + code) % 256));
    img.points = {{static_cast<std::int16_t>(w / 2), static_cast<std::int16_t>(h / 2)}};
    return img;
}

// Pixels of a loaded graphic, for comparison with an Image.
inline std::vector<std::uint8_t> pixels_of(const library::Graphic& g) {
    if (!g.record) return {};
    return {g.pixels, g.pixels + static_cast<std::size_t>(g.width) * g.height};
}

}  // namespace kemdx::test
