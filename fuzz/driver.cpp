// Runs a fuzz target without libFuzzer: over each file given (or each file of a
// folder), every truncation of it and a few single-byte changes. With --once
// first, each file only as it is (a grown corpus, for the coverage report).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/common.h"

namespace {

int runs = 0;
bool once = false;

void run(const std::vector<std::uint8_t>& d) {
    LLVMFuzzerTestOneInput(d.data(), d.size());
    runs++;
}

void exercise(const std::vector<std::uint8_t>& data) {
    run(data);
    if (once) return;
    // Cuts at every length up to 2048, then at 64 more points.
    std::size_t step = data.size() > 2048 ? (data.size() - 2048) / 64 + 1 : 1;
    for (std::size_t n = 0; n < data.size(); n += n < 2048 ? 1 : step) run({data.begin(), data.begin() + n});
    // Bytes set to 0x00, 0x7F and 0xFF at spread positions (sizes, counts, codes).
    std::vector<std::uint8_t> m = data;
    for (std::size_t i = 0; i < data.size(); i += 1 + data.size() / 512)
        for (std::uint8_t v : {0x00, 0x7F, 0xFF}) {
            m[i] = v;
            run(m);
            m[i] = data[i];
        }
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    int files = 0;
    // Absolute first: a program run by a target may change the working folder.
    std::vector<fs::path> args;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--once") {
        once = true;
        first = 2;
    }
    for (int i = first; i < argc; i++) args.push_back(fs::absolute(argv[i]));
    for (const fs::path& a : args) {
        if (!fs::exists(a)) {
            std::fprintf(stderr, "%s: no such file or folder\n", a.c_str());
            return 1;
        }
        std::vector<fs::path> paths;
        if (fs::is_directory(a))
            for (const auto& e : fs::directory_iterator(a)) paths.push_back(e.path());
        else
            paths.push_back(a);
        for (const fs::path& p : paths) {
            std::ifstream f(p, std::ios::binary);
            std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            exercise(d);
            files++;
        }
    }
    std::printf("%d files, %d runs\n", files, runs);
    return files > 0 ? 0 : 1;
}
