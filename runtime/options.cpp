/*
 * Turns the command line and the environment into one set of checked environment variables.
 * settings() lists each variable with its kind and range; check_setting tests one value by kind
 * with parse_on_off, parse_size and whole_number, and check_environment runs every set variable
 * through it. parse_command_line reads options up to the program with CLI11, checks each valued
 * option against the same table, then writes flags and values into the environment, so
 * check_environment, run afterwards, sees them beside any set by hand.
 */
#include "runtime/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace kemdx::runtime {

namespace {

const char* const usage_line = "usage: kemdx [OPTIONS] PROGRAM [GAME ARGUMENTS...]";

// Accepts only ASCII digits, no sign, one to 18 of them, so stoll cannot overflow: 18 nines stay
// below the 64-bit limit of about 9.2e18.
bool whole_number(const std::string& v, long long* out) {
    if (v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    *out = std::stoll(v);
    return true;
}

}  // namespace

// Built once on first use. low and high bound Kind::count values; Kind::size uses only high, as
// the largest byte count; a Kind::word entry with no list accepts any value.
const std::vector<Setting>& settings() {
    static const std::vector<Setting> table = {
        {"KEMDX_FAST", Kind::on_off, nullptr, 0, 0},
        {"KEMDX_MAX_FRAMES", Kind::count, nullptr, 0, 1LL << 40},
        {"KEMDX_DUMP", Kind::word, nullptr, 0, 0},
        {"KEMDX_RECORD_DIR", Kind::word, nullptr, 0, 0},
        {"KEMDX_FILES", Kind::word, "restricted|unrestricted", 0, 0},
        {"KEMDX_HEAP", Kind::size, nullptr, 0, 1LL << 30},
        {"KEMDX_SCALE", Kind::count, nullptr, 0, 16},
        {"KEMDX_ASPECT", Kind::on_off, nullptr, 0, 0},
        {"KEMDX_VSYNC", Kind::on_off, nullptr, 0, 0},
        {"KEMDX_FULLSCREEN", Kind::on_off, nullptr, 0, 0},
        {"KEMDX_SPLASH", Kind::on_off, nullptr, 0, 0},
        {"KEMDX_VERBOSE", Kind::on_off, nullptr, 0, 0},
        {"KEMDX_SCREENSHOT_FORMAT", Kind::word, "pcx|png", 0, 0},
        {"KEMDX_INTERPRETER", Kind::word, "decoded|plain", 0, 0},
    };
    return table;
}

int parse_on_off(const std::string& v) { return platform::on_off_value(v.c_str()); }

// One k, m or g suffix in either case scales the digits before it: "512K" gives 512 * 1024 =
// 524288. The cap of 2^40 is checked by dividing, so "2000G" is refused as 2000 > 1024 without
// overflowing; a bare suffix leaves no digits and gives -1.
long long parse_size(const std::string& v) {
    if (v.empty()) return -1;
    std::string digits = v;
    long long scale = 1;
    switch (std::tolower(static_cast<unsigned char>(v.back()))) {
        case 'k': scale = 1LL << 10; break;
        case 'm': scale = 1LL << 20; break;
        case 'g': scale = 1LL << 30; break;
        default: break;
    }
    if (scale != 1) digits.pop_back();
    long long n;
    if (!whole_number(digits, &n) || n > (1LL << 40) / scale) return -1;
    return n * scale;
}

std::string check_setting(const Setting& s, const std::string& value) {
    // Every refusal begins with variable=value and a colon; parse_command_line cuts at that colon
    // to show the option instead.
    const std::string shown = std::string(s.variable) + "=" + value;
    switch (s.kind) {
        case Kind::on_off:
            if (parse_on_off(value) < 0) return shown + ": expected 1/0, on/off, yes/no or true/false";
            return "";
        case Kind::count: {
            long long n;
            if (!whole_number(value, &n) || n < s.low || n > s.high)
                return shown + ": expected a whole number from " + std::to_string(s.low) + " to " +
                       std::to_string(s.high);
            return "";
        }
        case Kind::size: {
            long long n = parse_size(value);
            if (n < 0 || n > s.high) return shown + ": expected a size such as 4096, 512K or 16M, at most 1G";
            return "";
        }
        case Kind::word: {
            if (!s.words) return "";
            // Padding both sides with '|' matches whole entries only: "pc" is not found in
            // "|pcx|png|", and "restricted" matches its own entry, not the tail of "unrestricted".
            std::string words = std::string("|") + s.words + "|";
            if (words.find("|" + value + "|") == std::string::npos) {
                std::string list = s.words;
                std::replace(list.begin(), list.end(), '|', ' ');
                return shown + ": expected one of: " + list;
            }
            return "";
        }
    }
    return "";
}

std::string check_environment() {
    for (const Setting& s : settings()) {
        const char* v = std::getenv(s.variable);
        if (!v || !*v) continue;  // unset and empty mean the default
        std::string why = check_setting(s, v);
        // The first refused setting in table order ends the check; later ones are not examined.
        if (!why.empty()) return why;
        // Rewriting the accepted spellings as 1 or 0 lets later readers compare against "1" alone,
        // as the verbose check in player_main does.
        if (s.kind == Kind::on_off) setenv(s.variable, parse_on_off(v) ? "1" : "0", 1);
    }
    return "";
}

CommandLine parse_command_line(int argc, char** argv) {
    CommandLine out;
    CLI::App app{"Runs a compiled game program in a window.\n"
                 "Options go before the program; every argument after it is the game's.\n"
                 "Each option has an environment variable with the same meaning (in brackets).",
                 "kemdx"};
    // Parsing stops at the first argument the parser does not know; it and everything after it
    // stay in remaining(), so options placed after the program reach the game untouched.
    app.prefix_command();
    app.set_version_flag("--version", std::string("kemdx ") + KEMDX_VERSION);
    app.footer("Exit status: 26 when the player ends by itself, the game's own exit(n) gives n, 2 for a bad option.");

    struct Flag {
        const char* name;
        const char* variable;
        const char* value;
        const char* help;
    };
    static const Flag flags[] = {
        {"--fullscreen", "KEMDX_FULLSCREEN", "1", "start in full screen [KEMDX_FULLSCREEN=1]"},
        {"--aspect", "KEMDX_ASPECT", "1", "show 320x200 and 320x400 at 4:3 [KEMDX_ASPECT=1]"},
        {"--no-vsync", "KEMDX_VSYNC", "0", "do not wait for the display's refresh [KEMDX_VSYNC=0]"},
        {"--fast", "KEMDX_FAST", "1",
         "virtual clock: every frame at once, no splash, fixed random seed [KEMDX_FAST=1]"},
        {"--no-splash", "KEMDX_SPLASH", "0", "skip the 5-second start-up picture [KEMDX_SPLASH=0]"},
        {"--verbose", "KEMDX_VERBOSE", "1", "trace the lookups in the data pack on stderr [KEMDX_VERBOSE=1]"},
    };
    struct Valued {
        const char* name;
        const char* variable;
        const char* type;
        const char* help;
    };
    static const Valued valued[] = {
        {"--scale", "KEMDX_SCALE", "N",
         "open the window at N times the game's size, 1 to 16 (0: the largest that fits) [KEMDX_SCALE]"},
        {"--max-frames", "KEMDX_MAX_FRAMES", "N", "end normally after N frames [KEMDX_MAX_FRAMES]"},
        {"--dump", "KEMDX_DUMP", "FILE", "write the last frame shown as PCX when the player ends [KEMDX_DUMP]"},
        {"--record-dir", "KEMDX_RECORD_DIR", "DIR", "where Control+Alt+0 records frames [KEMDX_RECORD_DIR]"},
        {"--screenshot-format", "KEMDX_SCREENSHOT_FORMAT", "pcx|png",
         "format of Control+Alt+P screenshots (default pcx) [KEMDX_SCREENSHOT_FORMAT]"},
        {"--files", "KEMDX_FILES", "restricted|unrestricted",
         "unrestricted lets the game's file names leave its folder [KEMDX_FILES]"},
        {"--heap", "KEMDX_HEAP", "SIZE",
         "memory the game can borrow with malloc: 16M by default, at most 1G [KEMDX_HEAP]"},
        {"--interpreter", "KEMDX_INTERPRETER", "decoded|plain",
         "plain: look every instruction up as it runs, slower; decoded is the default [KEMDX_INTERPRETER]"},
    };
    bool flag_set[std::size(flags)] = {};
    std::string values[std::size(valued)];
    for (std::size_t k = 0; k < std::size(flags); k++) app.add_flag(flags[k].name, flag_set[k], flags[k].help);
    for (std::size_t k = 0; k < std::size(valued); k++) {
        const Valued& v = valued[k];
        app.add_option(v.name, values[k], v.help)
            ->type_name(v.type)
            ->check(CLI::Validator(
                [v](std::string& s) {
                    for (const Setting& st : settings())
                        if (std::string(st.variable) == v.variable) {
                            std::string why = check_setting(st, s);
                            // The parser names the option; the variable is left out.
                            if (!why.empty()) return s + why.substr(why.find(':'));
                        }
                    return std::string();
                },
                "", ""));
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Our usage line in place of the parser's, which cannot show the program.
        std::string help = app.help();
        std::size_t at = help.find("Usage:");
        if (at != std::string::npos) help.erase(at, help.find('\n', at) + 1 - at);
        std::printf("%s\n%s", usage_line, help.c_str());
        out.status = 0;
        return out;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        out.status = 0;
        return out;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "kemdx: %s\n%s\nRun kemdx --help for the options.\n", e.what(), usage_line);
        out.status = usage_status;
        return out;
    }
    std::vector<std::string> rest = app.remaining();
    // A leftover starting with '-' stopped the parser before any program, so it is an unknown
    // option; a lone "-" is still taken as a program name.
    if (!rest.empty() && rest[0].size() > 1 && rest[0][0] == '-') {
        std::fprintf(stderr, "kemdx: unknown option %s\n%s\nRun kemdx --help for the options.\n", rest[0].c_str(),
                     usage_line);
        out.status = usage_status;
        return out;
    }
    for (std::size_t k = 0; k < std::size(flags); k++)
        if (flag_set[k]) setenv(flags[k].variable, flags[k].value, 1);
    for (std::size_t k = 0; k < std::size(valued); k++)
        if (app.count(valued[k].name)) setenv(valued[k].variable, values[k].c_str(), 1);
    // The program sits where the remaining arguments begin: for "kemdx --fast game a b", argc is 5
    // and three remain, so program is 2; nothing remaining gives 0.
    out.program = rest.empty() ? 0 : argc - static_cast<int>(rest.size());
    return out;
}

}  // namespace kemdx::runtime
