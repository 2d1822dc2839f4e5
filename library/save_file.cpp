/*
 * Chooses where a game-created file goes and writes files so the target changes only once a
 * complete copy exists. AtomicFile::open creates a private temporary file beside the target. write
 * appends to it and latches the first failure. commit flushes and syncs it, sets its permissions,
 * then renames it over the target. abandon, which the destructor and open also run, closes and
 * deletes any leftover temporary. write_file_atomic chains open, write and commit.
 */
#include "library/save_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "library/resources.h"

namespace kemdx::library {

std::string save_file_path(std::string name) {
    library::packfile_del(name);
    library::slashes(name);
    std::string dir, base, ext;
    library::split_path(name, &dir, &base, &ext);
    // ext keeps its leading dot, so a bare "." or no extension places the file in the working
    // folder.
    if (ext.size() > 1) {
        std::string folder = ext.substr(1);
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder + "/" + base + ext;
    }
    return base + ext;
}

bool AtomicFile::open(const std::string& path, const char* mode) {
    abandon();
    target = path;
    failed = false;
    // The temporary name sits in the target's own folder, so the final rename
    // never crosses a file system.
    std::string t = path + ".kemdx-XXXXXX";
    // mkstemp overwrites the XXXXXX in t's own buffer, so t then holds the real temporary name.
    int fd = ::mkstemp(t.data());
    if (fd < 0) return false;
    f = ::fdopen(fd, mode);
    if (!f) {
        // close and unlink may overwrite errno, and callers read errno to report why open failed.
        int saved = errno;
        ::close(fd);
        ::unlink(t.c_str());
        errno = saved;
        return false;
    }
    temp = t;
    return true;
}

bool AtomicFile::write(const void* data, std::size_t n) {
    if (!f || failed) return false;
    // Once set, failed stays set, so every later write and commit refuses. Zero-byte writes skip
    // fwrite.
    if (n && std::fwrite(data, 1, n, f) != n) failed = true;
    return !failed;
}

bool AtomicFile::commit() {
    if (!f) return false;
    bool ok = !failed && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    // A new file gets the usual permissions rather than mkstemp's private 0600.
    if (ok) {
        // umask can only be read by setting it, so it is set to 0 and restored at once. For
        // example, mask 022 gives a new file 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat st;
        mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask);
        ::fchmod(::fileno(f), mode);
    }
    // fclose runs even after a failure, so the stream is always released. Nulling f keeps abandon
    // from closing it again.
    ok = std::fclose(f) == 0 && ok;
    f = nullptr;
    if (ok && std::rename(temp.c_str(), target.c_str()) == 0) {
        temp.clear();
        return true;
    }
    int saved = errno;
    ::unlink(temp.c_str());
    temp.clear();
    errno = saved;
    return false;
}

void AtomicFile::abandon() {
    if (f) {
        std::fclose(f);
        f = nullptr;
    }
    if (!temp.empty()) {
        ::unlink(temp.c_str());
        temp.clear();
    }
}

bool write_file_atomic(const std::string& path, const void* data, std::size_t n) {
    AtomicFile a;
    // If write fails, commit is skipped and the destructor deletes the temporary file.
    return a.open(path) && a.write(data, n) && a.commit();
}

}  // namespace kemdx::library
