// A game's own files: numbered handles, directory listings and file
// information, directories, removal by mask, and the folder rule that keeps
// every name a program gives inside the game's folder.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "library/save_file.h"
#include "vm/errors.h"

namespace kemdx::library {

// Open files at once: handles are the odd numbers 1..63, one per slot.
inline constexpr int max_handles = 32;
// Names `get_dirinfo` can list: the `filenames` area holds 1025 fields of 16 bytes.
inline constexpr int max_dir_names = 1025;
inline constexpr int dir_name_field = 16;

// One slot of `tabfiles`.
struct Handle {
    std::FILE* f = nullptr;  // null: the slot is free
    // A file opened for writing anew is written under a temporary name and put
    // in place by fclose, so a run that stops half-way leaves the old file whole.
    AtomicFile fresh;
    bool write_failed = false;
};

struct GameFiles {
    Handle tabfiles[max_handles];
    std::string root;           // the game's folder (real path); "" = not set yet
    bool unrestricted = false;  // KEMDX_FILES=unrestricted: names are used as given
    ~GameFiles();
};

extern GameFiles game_files;

// Closes every handle (files being written are put in place) and takes the
// working folder as the game's folder.
void reset_game_files();

// --- the folder rule ---

// The host path for a name a program gives: '\' is '/', a leading '/' or drive
// letter means the game's folder, ".." stops at it. False when the name leads
// out of it (through a link): such a name behaves as a file that does not exist.
bool game_path(const std::string& name, std::string* out);
// True when an existing path (or the folder a new one would go in) lies inside
// the game's folder.
bool inside_game(const std::string& path);

// --- handles ---

// The slot of a handle, or -1 when the handle is even, out of range or free.
int handle_slot(std::int32_t handle);
// `unit_size`, with a value below 1 replaced by 1 and stored back.
std::int32_t unit_size();

// --- directory search with DOS attribute masks ---

inline constexpr int attr_readonly = 0x01, attr_hidden = 0x02, attr_system = 0x04, attr_directory = 0x10,
                     attr_archive = 0x20;

struct Found {
    std::string name;  // as listed
    std::string path;  // host path to reach it
    struct stat st;
    int attrib = 0;
};
// Entries matching a mask ("dir/*.txt", '*' and '?' wild, case ignored, "*.*"
// also matching names without a dot), sorted by name. Plain files always
// count; hidden entries and directories only when `attrib` asks for them.
std::vector<Found> find_files(const std::string& mask, int attrib);

// Runtime functions.
void fn_fopen();
void fn_fclose();
void fn_fseek();
void fn_ftell();
void fn_filelength();
void fn_flush();
void fn_get_dirinfo();
void fn_get_fileinfo();
void fn_setdrive();
void fn_chdir();
void fn_mkdir();
void fn_remove();

}  // namespace kemdx::library
