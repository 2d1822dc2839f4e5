/*
 * Maps names given by a program onto host paths kept inside the game's folder, and implements
 * numbered file handles, directory listings, file information, directory creation and removal by
 * mask. game_path resolves a name against the working folder and the root, and inside_game checks
 * its real path against the root; the runtime functions reach files only through game_path,
 * directly or through find_files. Handle 2k+1 stands for slot k of game_files.tabfiles, and files
 * opened with 'w' go through an AtomicFile that close_slot commits. The root is set by
 * reset_game_files, or lazily when still empty. Sizes and offsets given to the program are counted
 * in units of mem[mm::unit_size].
 */
#include "library/game_files.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "library/common.h"
#include "library/memory_blocks.h"
#include "library/saving.h"
#include "library/resources.h"
#include "vm/functions.h"
#include "vm/strings.h"

namespace kemdx::library {

GameFiles game_files;

namespace {

// Closes slot k; a file written anew is put in place only when every write
// went through. False when anything failed.
bool close_slot(int k) {
    Handle& h = game_files.tabfiles[k];
    if (!h.f) return false;
    bool ok;
    if (h.fresh.f) {
        // The failed write is passed on to the AtomicFile before it is committed.
        if (h.write_failed) h.fresh.failed = true;
        ok = h.fresh.commit();
    } else {
        ok = std::fclose(h.f) == 0;
    }
    // The slot is freed even when the close failed, and write_failed is cleared for the next file
    // opened in it.
    h.f = nullptr;
    h.write_failed = false;
    return ok;
}

std::string real_path(const std::string& p) {
    char buf[PATH_MAX];
    // Empty when the path cannot be resolved; errno is left as realpath set it, which inside_game
    // reads.
    return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

void split_components(const std::string& path, std::vector<std::string>* out) {
    std::size_t i = 0;
    // Uses <= so the part after the last '/' is handled too. Empty parts from "//" or a trailing
    // '/' are skipped: "a//b/../c" gives [a, c].
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (!out->empty()) out->pop_back();  // never above the game's folder
        } else {
            out->push_back(part);
        }
        i = j + 1;
    }
}

// Joins from index `from`: [x, y, z] from 1 gives "y/z", and nothing left gives "".
std::string join(const std::vector<std::string>& parts, std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < parts.size(); i++) {
        if (!s.empty()) s += '/';
        s += parts[i];
    }
    return s;
}

// DOS wild cards: '*' any run, '?' any one character, case ignored.
bool wild_match(const std::string& pat, const std::string& name) {
    // Greedy matching that falls back to the last '*' seen. mark is where that star's run ended;
    // each failure lets the run take one more name character and retries. "*.txt" against
    // "a.b.txt" retries until the star has taken "a.b".
    std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    auto eq = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || (pat[p] != '*' && eq(pat[p], name[n])))) {
            p++;
            n++;
        } else if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') p++;
    return p == pat.size();
}

bool mask_match(const std::string& pat, const std::string& name) {
    // For example "README.*" matches "readme" through the second test.
    if (wild_match(pat, name)) return true;
    // "NAME.*" also finds NAME without an extension, as DOS masks do.
    return pat.size() >= 2 && pat.compare(pat.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos &&
           wild_match(pat.substr(0, pat.size() - 2), name);
}

// The text of a string argument (no rewriting).
std::string arg_text(std::int32_t v) {
    char buf[2];
    std::size_t len;
    const char* s = vm::str_read(v, buf, &len);
    return std::string(s, len);
}

// Copies `s` into a zero-terminated field of `size` bytes at byte `at` of mem.
void put_field(std::int64_t at, std::size_t size, const std::string& s) {
    // valid_range counts in 4-byte words, so `at` is divided by 4 and the size rounded up: a
    // 16-byte field is 4 words. Out of range, nothing is written.
    if (!vm::valid_range(at / 4, static_cast<std::int64_t>((size + 3) / 4))) return;
    std::uint8_t* dst = vm::vm.memb + at;
    // At most size-1 bytes are copied, so the field always ends in at least one zero; the rest of
    // the field is zero-filled.
    std::size_t n = std::min(s.size(), size - 1);
    std::memcpy(dst, s.data(), n);
    std::memset(dst + n, 0, size - n);
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

GameFiles::~GameFiles() {
    // Closing every slot at exit commits any file still being written.
    for (int k = 0; k < max_handles; k++) close_slot(k);
}

void reset_game_files() {
    for (int k = 0; k < max_handles; k++) close_slot(k);
    // The root is the working folder at reset, and only the exact value "unrestricted" lifts the
    // rule.
    game_files.root = real_path(".");
    const char* f = std::getenv("KEMDX_FILES");
    game_files.unrestricted = f && std::strcmp(f, "unrestricted") == 0;
}

bool inside_game(const std::string& path) {
    if (game_files.unrestricted) return true;
    if (game_files.root.empty()) game_files.root = real_path(".");
    // The nearest part of the path that exists decides where it leads.
    std::string p = path.empty() ? "." : path;
    std::string r;
    for (;;) {
        r = real_path(p);
        if (!r.empty()) break;
        // Walks up a missing path one part at a time: for "saves/new/x.sav" where only saves
        // exists, it tries the full path, then "saves/new", then "saves". Errors other than a
        // missing part, or an unresolved "." or "/", give false.
        if ((errno != ENOENT && errno != ENOTDIR) || p == "." || p == "/") return false;
        std::size_t slash = p.find_last_of('/');
        if (slash == std::string::npos) {
            p.assign(1, '.');
        } else if (slash == 0) {
            p.assign(1, '/');
        } else {
            p.erase(slash);
        }
    }
    const std::string& root = game_files.root;
    // The prefix must be followed by '/', so "/games2" is not inside "/games". A root of "/"
    // admits everything.
    return r == root || root == "/" || (r.size() > root.size() && r.compare(0, root.size(), root) == 0 && r[root.size()] == '/');
}

bool game_path(const std::string& name, std::string* out) {
    std::string n = name;
    library::slashes(n);
    if (game_files.unrestricted) {
        *out = n;
        return !n.empty();
    }
    if (n.empty()) return false;
    if (game_files.root.empty()) game_files.root = real_path(".");
    const std::string& root = game_files.root;
    bool absolute = false;
    // A drive letter is dropped and makes the name start from the game's folder, as a leading '/'
    // does.
    if (n.size() >= 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':') {
        n.erase(0, 2);
        absolute = true;
    }
    if (!n.empty() && n[0] == '/') absolute = true;

    // Where the working folder lies inside the game's folder.
    std::vector<std::string> here;
    std::string cwd = real_path(".");
    bool cwd_inside = cwd == root || (cwd.size() > root.size() && cwd.compare(0, root.size(), root) == 0 &&
                                      (root == "/" || cwd[root.size()] == '/'));
    // here holds the working folder's parts below the root: root /g and cwd /g/data give [data].
    if (cwd_inside && cwd != root) split_components(cwd.substr(root == "/" ? 0 : root.size()), &here);
    // Outside the root, relative names start from the root itself.
    if (!cwd_inside) here.clear();

    // Relative names start from `here` and absolute ones from nothing. split_components never pops
    // past an empty list, so ".." stops at the root.
    std::vector<std::string> parts = absolute ? std::vector<std::string>{} : here;
    split_components(n, &parts);
    // A result still below the working folder stays relative to it; anything else becomes absolute
    // under the root. With cwd /g/data, "x.fpg" gives "x.fpg", while "../maps/a.map" gives
    // "/g/maps/a.map".
    bool under_cwd = cwd_inside && parts.size() >= here.size() && std::equal(here.begin(), here.end(), parts.begin());
    if (under_cwd) {
        *out = join(parts, here.size());
        // "." when the name is the working folder itself.
        if (out->empty()) out->assign(1, '.');
    } else {
        *out = (root == "/" ? "" : root) + "/" + join(parts, 0);
    }
    // The last check catches links that lead out of the game's folder.
    return inside_game(*out);
}

int handle_slot(std::int32_t handle) {
    // Only odd handles 1..2*max_handles-1 are valid; handle 7 is slot 3.
    if (handle < 1 || handle > 2 * max_handles - 1 || (handle & 1) == 0) return -1;
    int k = handle / 2;
    return game_files.tabfiles[k].f ? k : -1;
}

std::int32_t unit_size() {
    std::int32_t& u = vm::vm.mem[mm::unit_size];
    // Stored back, so the program's own value also reads 1 afterwards.
    if (u < 1) u = 1;
    return u;
}

std::vector<Found> find_files(const std::string& mask, int attrib) {
    std::vector<Found> found;
    std::string m = mask;
    library::slashes(m);
    // A drive letter means the game's folder, as in every other name.
    if (m.size() >= 2 && std::isalpha(static_cast<unsigned char>(m[0])) && m[1] == ':')
    {
        m.erase(0, 2);
        if (m.empty() || m[0] != '/') m.insert(m.begin(), '/');
    }
    std::size_t slash = m.rfind('/');
    std::string prefix = slash == std::string::npos ? "" : m.substr(0, slash + 1);
    std::string pattern = m.substr(prefix.size());
    std::string dir;
    // The directory part goes through game_path, so a listing is always subject to the folder
    // rule.
    if (pattern.empty() || !game_path(prefix.empty() ? "." : prefix, &dir)) return found;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return found;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Files being written by the player under a temporary name are not the game's yet.
        if (name.find(".kemdx-") != std::string::npos) continue;
        if (!mask_match(pattern, name)) continue;
        Found f;
        f.name = name;
        // Entries in "." are reached by their bare names.
        f.path = dir == "." ? name : (dir.back() == '/' ? dir : dir + "/") + name;
        // stat follows links; entries that cannot be stat'ed are skipped.
        if (::stat(f.path.c_str(), &f.st) != 0) continue;
        if (S_ISDIR(f.st.st_mode)) {
            if (!(attrib & attr_directory)) continue;
            f.attrib = attr_directory;
        } else if (S_ISREG(f.st.st_mode)) {
            f.attrib = attr_archive;
        } else {
            continue;  // devices, pipes and sockets are no game's files
        }
        // Names starting with a dot count as hidden.
        if (name[0] == '.') {
            if (!(attrib & attr_hidden)) continue;
            f.attrib |= attr_hidden;
        }
        // Read-only when the owner has no write permission.
        if (!(f.st.st_mode & S_IWUSR)) f.attrib |= attr_readonly;
        found.push_back(std::move(f));
    }
    ::closedir(d);
    // Sorted by byte order of the names.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
    return found;
}

// --- handles ---

void fn_fopen() {
    std::int32_t* a = vm::args(2);
    std::string name = arg_name(a[0]);
    std::string mode = arg_text(a[1]);
    std::string host_mode;
    bool bad = false;
    for (char c : mode) {
        // Only these four letters reach the host mode; any other is dropped and raises
        // bad_handle_mode.
        if (c == 'r' || c == 'w' || c == 'a' || c == '+')
            host_mode += c;
        else
            bad = true;
    }
    if (bad) vm::e(err::bad_handle_mode);
    host_mode += 'b';  // every file is binary
    library::packfile_del(name);

    int slot = -1;
    for (int k = 0; k < max_handles && slot < 0; k++)
        if (!game_files.tabfiles[k].f) slot = k;
    if (slot < 0) return fail(2, err::no_free_handle, 0);
    Handle& h = game_files.tabfiles[slot];

    // Candidates in order: the name, the name under a folder named after its extension (e is ext
    // without its first character), the base name alone, and the base name in that folder. If
    // split_path gives base hero and ext .fpg for "graphs/hero.fpg", the tries are
    // graphs/hero.fpg, fpg/graphs/hero.fpg, hero.fpg and fpg/hero.fpg.
    std::vector<std::string> tries = {name};
    std::string dir, base, ext;
    library::split_path(name, &dir, &base, &ext);
    std::string e = ext.empty() ? "" : ext.substr(1);
    tries.push_back(e + (!e.empty() && !name.empty() && name[0] != '/' ? "/" : "") + name);
    tries.push_back(base + ext);
    if (!e.empty()) tries.push_back(e + "/" + base + ext);

    int last_errno = ENOENT;
    for (const std::string& t : tries) {
        std::string p;
        // Names outside the game's folder are skipped, as if they did not exist.
        if (!game_path(t, &p)) continue;
        struct stat st;
        // An existing directory is never opened as a file.
        if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        // Cleared so last_errno reflects this attempt alone.
        errno = 0;
        // 'w' modes, including "w+", go through the AtomicFile; 'r' and 'a' open the file
        // directly.
        if (host_mode[0] == 'w') {
            // Absolute, so the rename at fclose still finds it after a chdir
            // (or after the player has gone back to where it started).
            const std::string cwd = real_path(".");
            const std::string at = p[0] == '/' || cwd.empty() ? p : cwd + "/" + p;
            if (h.fresh.open(at, host_mode.c_str())) h.f = h.fresh.f;
        } else {
            h.f = std::fopen(p.c_str(), host_mode.c_str());
        }
        if (h.f) {
            h.write_failed = false;
            // The handle for slot k is 2k+1, so 0 never denotes an open file.
            return vm::result(2, 2 * slot + 1);
        }
        last_errno = errno;
    }
    // Running out of host descriptors counts as no free handle; other failures just return 0.
    if (last_errno == EMFILE || last_errno == ENFILE) return fail(2, err::no_free_handle, 0);
    vm::result(2, 0);
}

void fn_fclose() {
    const std::int32_t handle = vm::args(1)[0];
    if (handle == 0) {
        // Every stream is closed as well, so none is left open with no handle
        // to reach it and files being written are kept.
        for (int k = 0; k < max_handles; k++) close_slot(k);
        return vm::result(1, 0);
    }
    // Even or out-of-range handles give 0 quietly, while an odd handle on a free slot raises
    // bad_handle.
    if (handle < 1 || handle > 2 * max_handles - 1 || (handle & 1) == 0) return vm::result(1, 0);
    const int k = handle_slot(handle);
    if (k < 0) return fail(1, err::bad_handle, 0);
    // 1 only when the close, or the commit of a fresh file, succeeded.
    vm::result(1, close_slot(k) ? 1 : 0);
}

void fn_fseek() {
    std::int32_t* a = vm::args(3);
    const int k = handle_slot(a[0]);
    if (k < 0) return fail(3, err::bad_handle, 0);
    // In 64 bits, so the product cannot overflow: offset 10 with unit size 4 is byte 40. The
    // whence argument goes to fseeko as given, and its failure is not reported.
    const std::int64_t offset = static_cast<std::int64_t>(a[1]) * unit_size();
    ::fseeko(game_files.tabfiles[k].f, static_cast<off_t>(offset), a[2]);
    vm::result(3, 0);
}

namespace {

std::int32_t in_units(std::int64_t bytes) {
    if (bytes < 0) return 0;
    const std::int64_t u = unit_size();
    // Rounds up: 10 bytes in units of 4 give 3. The result is capped at INT32_MAX, and a negative
    // value (ftello failed) gives 0.
    return static_cast<std::int32_t>(std::min<std::int64_t>((bytes + u - 1) / u, INT32_MAX));
}

}  // namespace

void fn_ftell() {
    const int k = handle_slot(vm::args(1)[0]);
    if (k < 0) return fail(1, err::bad_handle, 0);
    vm::result(1, in_units(::ftello(game_files.tabfiles[k].f)));
}

void fn_filelength() {
    const int k = handle_slot(vm::args(1)[0]);
    if (k < 0) return fail(1, err::bad_handle, 0);
    std::FILE* f = game_files.tabfiles[k].f;
    // The position is saved and restored around the seek to the end, so the length query leaves it
    // unchanged.
    const off_t pos = ::ftello(f);
    off_t len = -1;
    if (::fseeko(f, 0, SEEK_END) == 0) len = ::ftello(f);
    if (pos >= 0) ::fseeko(f, pos, SEEK_SET);
    vm::result(1, in_units(len));
}

// Takes no arguments and does nothing but return 0.
void fn_flush() { vm::result(0, 0); }

// --- directories ---

void fn_get_dirinfo() {
    std::int32_t* a = vm::args(2);
    std::string mask = arg_name(a[0]);
    const std::int32_t attrib = a[1];
    std::int32_t* info = &vm::vm.mem[mm::dirinfo];
    // Clears the count word and one address word per possible name.
    std::memset(info, 0, (1 + max_dir_names) * sizeof(std::int32_t));
    std::int32_t count = 0;
    // A word index: each 16-byte field is 4 words, so field k sits at area + 4k, and put_field
    // receives the byte address, word times 4.
    const std::int32_t area = vm::vm.imem_max + mm::filenames_area;
    // Sorted already, so the fields are in byte order and the address words
    // point at fields 0, 1, 2, ... Names too long for a field are left out.
    for (const Found& f : find_files(mask, attrib)) {
        if (count == max_dir_names) break;
        // A name must fit with its terminator, so at most 15 characters.
        if (f.name.size() >= static_cast<std::size_t>(dir_name_field)) continue;
        const std::int32_t field = area + 4 * count;
        put_field(static_cast<std::int64_t>(field) * 4, dir_name_field, f.name);
        info[1 + count] = field;
        count++;
    }
    info[0] = count;
    vm::result(2, count);
}

void fn_get_fileinfo() {
    const std::int32_t v = vm::args(1)[0];
    std::string name = arg_name(v);
    // The first match in name order, with hidden, system and directory entries allowed.
    std::vector<Found> found = find_files(name, attr_hidden | attr_system | attr_directory);
    if (found.empty()) return vm::result(1, 0);
    const Found& f = found.front();
    std::size_t slash = name.rfind('/');
    // The directory part of the given name plus the name found, in capitals.
    std::string full = upper((slash == std::string::npos ? "" : name.substr(0, slash + 1)) + f.name);
    std::string dir, base, ext;
    library::split_path(full, &dir, &base, &ext);
    // The game's folder is its drive; a drive letter given in the name is kept.
    std::int32_t drive = 3;
    // Drive 3 unless the name starts with a letter and ':': "D:" gives 4. Capitals only, which the
    // upper() call guarantees.
    if (full.size() >= 2 && full[1] == ':' && full[0] >= 'A' && full[0] <= 'Z') drive = full[0] - 64;
    // Word layout: 1..64 full name (256 bytes), 65 drive, 67..131 directory (260 bytes), 132..135
    // base, 136..137 extension, 138 size, 139..144 date and time, 145 attributes.
    const std::int64_t at = static_cast<std::int64_t>(mm::fileinfo) * 4;
    std::int32_t* w = &vm::vm.mem[mm::fileinfo];
    put_field(at + 4 * 1, 256, full);
    w[65] = drive;
    put_field(at + 4 * 67, 260, dir);
    put_field(at + 4 * 132, 16, base);
    put_field(at + 4 * 136, 8, ext);
    // Directories report size 0.
    w[138] = in_units(S_ISDIR(f.st.st_mode) ? 0 : static_cast<std::int64_t>(f.st.st_size));
    std::time_t t = f.st.st_mtime;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    // A DOS date starts in 1980 and ends in 2107.
    int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
    // A date outside the DOS range keeps the clamped year and becomes 1 January, 00:00:00.
    if (year != tm.tm_year + 1900) {
        tm.tm_sec = tm.tm_min = tm.tm_hour = tm.tm_mon = 0;
        tm.tm_mday = 1;
    }
    w[139] = tm.tm_mday;
    w[140] = tm.tm_mon + 1;
    w[141] = year;
    w[142] = tm.tm_hour;
    w[143] = tm.tm_min;
    // Seconds are even, as DOS times have two-second steps.
    w[144] = tm.tm_sec & ~1;
    w[145] = f.attrib;
    vm::result(1, 1);
}

// Does nothing and returns 0.
void fn_setdrive() { vm::result(1, 0); }

void fn_chdir() {
    std::string p;
    // 1 only when the name passes the folder rule and chdir succeeds.
    const bool ok = game_path(arg_name(vm::args(1)[0]), &p) && ::chdir(p.c_str()) == 0;
    vm::result(1, ok ? 1 : 0);
}

void fn_mkdir() {
    const std::int32_t v = vm::args(1)[0];
    std::string path = arg_name(v);
    // A trailing '/' is dropped from the copy and from the program's string.
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
        // The program's own string loses the separator too.
        if (static_cast<std::uint32_t>(v) > 255) {
            char buf[2];
            std::size_t len;
            char* s = const_cast<char*>(vm::str_read(v, buf, &len));
            // Writes a terminator over the last character, which shortens the string by one.
            if (len) s[len - 1] = 0;
        }
    }
    auto make = [](const std::string& p) {
        std::string host;
        if (game_path(p, &host)) ::mkdir(host.c_str(), 0777);  // one that exists is left alone
    };
    for (std::size_t i = 1; i < path.size(); i++)
        if (path[i] == '/' && path[i - 1] != ':') make(path.substr(0, i));
    if (!path.empty()) make(path);
    // Always 0; failed mkdir calls are not reported.
    vm::result(1, 0);
}

void fn_remove() {
    std::string mask = arg_name(vm::args(1)[0]);
    // Files first, hidden and system ones included; directories come in a second search
    // afterwards.
    for (const Found& f : find_files(mask, attr_hidden | attr_system)) {
        ::chmod(f.path.c_str(), f.st.st_mode | S_IWUSR);  // plain attributes first
        ::unlink(f.path.c_str());
    }
    // The second search also lists plain files, so S_ISDIR keeps only the directories.
    for (const Found& f : find_files(mask, attr_directory))
        if (S_ISDIR(f.st.st_mode)) ::rmdir(f.path.c_str());  // only an empty one goes
    vm::result(1, 0);
}

}  // namespace kemdx::library
