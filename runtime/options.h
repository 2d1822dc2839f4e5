// The player's command line and the environment settings it stands for.
//
// Every option has an environment variable; an option given on the command
// line sets its variable, so the subsystems read one place. Settings are
// checked before the game starts: a bad value is one line and status 2.
#pragma once
#include <string>
#include <vector>

namespace kemdx::runtime {

inline constexpr int usage_status = 2;  // a bad option or setting

// One environment setting: its variable, the option that sets it, and the
// values it takes.
enum class Kind { on_off, count, size, word };
struct Setting {
    const char* variable;
    Kind kind;
    const char* words;  // Kind::word: the accepted values, separated by '|'
    long long low, high;  // Kind::count: the accepted range
};

// The settings of the environment, in one table (README lists the same).
const std::vector<Setting>& settings();

// "1/0, on/off, yes/no, true/false" (any case): 1 on, 0 off, -1 neither.
int parse_on_off(const std::string& v);
// "16M", "4096", "1G": bytes; -1 when not a size.
long long parse_size(const std::string& v);

// Checks one value against its setting; "" or why it is refused.
std::string check_setting(const Setting& s, const std::string& value);
// Checks every setting present in the environment and rewrites on/off values
// as 1 or 0. Returns "" or the line that explains the first bad one.
std::string check_environment();

// What the command line asks for.
struct CommandLine {
    int status = -1;        // >= 0: end now with this status (help, version, bad option)
    int program = 0;        // index in argv of the program; 0 when none was given
};

// Parses `kemdx [OPTIONS] PROGRAM [GAME ARGUMENTS...]`: options only before
// the program; every argument after it is the game's. Sets the environment
// variables the options stand for; prints help, version and errors.
CommandLine parse_command_line(int argc, char** argv);

}  // namespace kemdx::runtime
