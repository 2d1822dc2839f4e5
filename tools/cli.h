// The command line of every tool, handled the same way: --help and --version
// print on stdout and end with status 0; a wrong command line prints what is
// wrong and the usage on stderr and ends with status 2.
#pragma once
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

namespace kemdx::tools {

inline constexpr int usage_status = 2;

// Parses; returns -1 to go on, or the status to end with.
inline int parse_command_line(CLI::App& app, int argc, char** argv) {
    app.set_version_flag("--version", app.get_name() + " " + KEMDX_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", app.help().c_str());
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError& e) {
        std::string help = app.help();
        std::size_t at = help.find("Usage:");
        std::string usage = at == std::string::npos ? "" : help.substr(at, help.find('\n', at) - at);
        std::fprintf(stderr, "%s: %s\n%s\nRun %s --help for more.\n", app.get_name().c_str(), e.what(),
                     usage.c_str(), app.get_name().c_str());
        return usage_status;
    }
    return -1;
}

}  // namespace kemdx::tools
