// File lookup under the fixed name variants, the zip data pack, temporary files.
#include "library/resources.h"

#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace kemdx::library {

Files files;

void reset_files() {
    files.packfile.clear();
    files.npackfiles = 0;
    files.packdir.clear();
    files.packptr.clear();
    files.packptr.shrink_to_fit();
    files.full.clear();
    files.zipptr.clear();
    files.zipptr.shrink_to_fit();
}

void slashes(std::string& name) { std::replace(name.begin(), name.end(), '\\', '/'); }

void split_path(const std::string& path, std::string* dir, std::string* name, std::string* ext) {
    std::size_t slash = path.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    *dir = path.substr(0, start);
    std::size_t dot = path.find('.', start);
    if (dot == std::string::npos) dot = path.size();
    *name = path.substr(start, dot - start);
    *ext = path.substr(dot);
}

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Opens a regular file for binary reading (a folder of the same name does not count).
std::FILE* try_open(const std::string& path) {
    files.full = path;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    return f;
}

// --- the zip reader's file layer: every position is relative to the pack's start ---

struct ZipSource {
    std::int64_t start;
};

voidpf ZCALLBACK z_open(voidpf, const void* filename, int) {
    return std::fopen(static_cast<const char*>(filename), "rb");
}
// The zip reader reads field by field, a byte at a time, and goes on reading
// past the end of a damaged pack (thousands of times for one long extra
// field): the end, once met, is answered at once, and the stream, this
// lookup's alone, is looked at without locking it.
uLong ZCALLBACK z_read(voidpf, voidpf stream, void* buf, uLong size) {
    std::FILE* f = static_cast<std::FILE*>(stream);
    return feof_unlocked(f) ? 0 : std::fread(buf, 1, size, f);
}
uLong ZCALLBACK z_write(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK z_tell(voidpf opaque, voidpf stream) {
    std::int64_t p = ftello(static_cast<std::FILE*>(stream)) - static_cast<ZipSource*>(opaque)->start;
    return p < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(p);
}
long ZCALLBACK z_seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
    std::FILE* f = static_cast<std::FILE*>(stream);
    std::int64_t start = static_cast<ZipSource*>(opaque)->start;
    auto off = static_cast<std::int64_t>(offset);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: return fseeko(f, start + off, SEEK_SET) == 0 ? 0 : -1;
        // The zip reader skips empty extra-field records with a zero step; a
        // damaged pack can hold thousands of them, and a real seek drops the
        // stream's buffer (two system calls each time).
        case ZLIB_FILEFUNC_SEEK_CUR: return off == 0 || fseeko(f, off, SEEK_CUR) == 0 ? 0 : -1;
        case ZLIB_FILEFUNC_SEEK_END: return fseeko(f, off, SEEK_END) == 0 ? 0 : -1;
        default: return -1;
    }
}
int ZCALLBACK z_close(voidpf, voidpf stream) { return std::fclose(static_cast<std::FILE*>(stream)); }
int ZCALLBACK z_error(voidpf, voidpf stream) { return ferror_unlocked(static_cast<std::FILE*>(stream)); }

// --- in-memory streams: a copy of the bytes, freed when the stream is closed ---

struct MemStream {
    std::vector<std::uint8_t> data;
    std::size_t pos = 0;
};

ssize_t m_read(void* c, char* buf, size_t size) {
    auto* m = static_cast<MemStream*>(c);
    std::size_t n = std::min(size, m->data.size() - m->pos);
    std::memcpy(buf, m->data.data() + m->pos, n);
    m->pos += n;
    return static_cast<ssize_t>(n);
}
int m_seek(void* c, off64_t* offset, int whence) {
    auto* m = static_cast<MemStream*>(c);
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<std::int64_t>(m->pos)
                                                                   : static_cast<std::int64_t>(m->data.size());
    std::int64_t p = base + *offset;
    if (p < 0) return -1;
    m->pos = static_cast<std::size_t>(std::min<std::int64_t>(p, static_cast<std::int64_t>(m->data.size())));
    *offset = static_cast<off64_t>(m->pos);
    return 0;
}
int m_close(void* c) {
    delete static_cast<MemStream*>(c);
    return 0;
}

}  // namespace

std::FILE* kem_open_file(std::string& name) {
    if (name.empty()) {
        files.full.clear();
        return nullptr;
    }
    slashes(name);
    std::string dir, base, ext;
    split_path(name, &dir, &base, &ext);
    std::string e = ext.empty() ? "" : ext.substr(1);
    std::string sep = !e.empty() && name[0] != '/' ? "/" : "";
    std::string sep2 = !e.empty() ? "/" : "";
    const std::string variants[] = {
        name,
        e + sep + name, upper(e + sep + name),
        base + ext, upper(base + ext), lower(base + ext),
        e + sep2 + base + ext, lower(e + sep2 + base + ext),
    };
    int why = 0;  // the reason the name as given failed: the one worth telling
    for (const std::string& v : variants) {
        if (std::FILE* f = try_open(v)) return f;
        if (!why) why = errno;
    }
    if (std::FILE* f = memz_open_file(name)) return f;
    files.open_errno = why ? why : ENOENT;
    files.full.clear();
    return nullptr;
}

std::FILE* memz_open_file(std::string name) {
    slashes(name);
    std::string dir, base, ext;
    split_path(name, &dir, &base, &ext);
    std::int64_t n = kemz_open_file(base + ext);
    if (n == 0) {
        std::string e = ext.empty() ? "" : ext.substr(1);
        n = kemz_open_file(lower(e + (e.empty() ? "" : "/") + base + ext));
    }
    if (n == 0) return nullptr;
    std::FILE* f = fmemopen(files.zipptr.data(), static_cast<std::size_t>(n));
    if (f && files.zip_trace)
        std::fprintf(stderr, "zipptr %lx, len: %d\n",
                     static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(files.zipptr.data())),
                     static_cast<int>(n));
    return f;
}

std::int64_t kemz_open_file(const std::string& path) {
    if (files.zip_trace) std::fprintf(stderr, "kemz open file: [%s]\n", path.c_str());
    // Each lookup opens and closes the archive, so no handle is left open here.
    ZipSource src{files.datastartpos != 0 ? files.datastartpos : 0};
    std::string zipfile = files.datastartpos != 0 ? files.exebin : "data.kem";
    zlib_filefunc64_def ff{};
    ff.zopen64_file = z_open;
    ff.zread_file = z_read;
    ff.zwrite_file = z_write;
    ff.ztell64_file = z_tell;
    ff.zseek64_file = z_seek;
    ff.zclose_file = z_close;
    ff.zerror_file = z_error;
    ff.opaque = &src;
    unzFile z = unzOpen2_64(zipfile.c_str(), &ff);
    if (files.zip_trace) {
        std::fprintf(stderr, "loaded zip: %lx %s %d\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(z)),
                    files.exebin.c_str(), static_cast<int>(files.datastartpos));
        std::fprintf(stderr, "Looking for %s\n", path.c_str());
    }
    if (!z) return 0;
    std::int64_t got = 0;
    // Sizes are checked against the archive before anything of that size is made.
    struct stat st;
    std::int64_t archive = stat(zipfile.c_str(), &st) == 0 ? st.st_size - src.start : 0;
    unz_file_info64 info{};
    if (unzLocateFile(z, path.c_str(), 2) == UNZ_OK &&
        unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        // Deflate packs at most about 1032 to 1: a larger size is a lie.
        static_cast<std::int64_t>(info.compressed_size) <= archive &&
        info.uncompressed_size <= info.compressed_size * 1032 + 64 && unzOpenCurrentFile(z) == UNZ_OK) {
        if (files.zip_trace) std::fprintf(stderr, "FOUND IT!\n");
        try {
            std::vector<std::uint8_t> buf(static_cast<std::size_t>(info.uncompressed_size));
            std::size_t done = 0;
            while (done < buf.size()) {
                unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(buf.size() - done, 1u << 20));
                int r = unzReadCurrentFile(z, buf.data() + done, chunk);
                if (r <= 0) break;
                done += static_cast<std::size_t>(r);
            }
            // A member whose data ends early or fails its CRC is not readable.
            bool whole = done == buf.size() && unzCloseCurrentFile(z) == UNZ_OK;
            if (files.zip_trace)
                std::fprintf(stderr, "Read %d of %d byte\n", static_cast<int>(done), static_cast<int>(buf.size()));
            if (whole) {
                files.zipptr = std::move(buf);
                got = static_cast<std::int64_t>(files.zipptr.size());
            }
        } catch (const std::bad_alloc&) {
            got = 0;
        } catch (const std::length_error&) {
            got = 0;
        }
    }
    unzClose(z);
    std::fflush(stdout);
    return got;
}

std::FILE* fmemopen(const std::uint8_t* data, std::size_t length) {
    auto* m = new (std::nothrow) MemStream;
    if (!m) return nullptr;
    try {
        m->data.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        delete m;
        return nullptr;
    }
    cookie_io_functions_t io{m_read, nullptr, m_seek, m_close};
    std::FILE* f = fopencookie(m, "rb", io);
    if (!f) delete m;
    return f;
}

std::string tmpfile_name(const char* prefix) {
    const char* dir = std::getenv("TMP");
    if (!dir || !*dir) dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    std::string templ = std::string(dir) + "/" + prefix + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    int fd = mkstemp(buf.data());
    if (fd < 0) return "";
    close(fd);
    remember_tmpfile(buf.data());
    return buf.data();
}

void remember_tmpfile(const std::string& path) {
    // Past the table's end the oldest name is dropped: that file then outlives the run.
    if (files.tmpcount == max_tmpfiles) {
        std::move(files.tmpnames + 1, files.tmpnames + max_tmpfiles, files.tmpnames);
        files.tmpcount--;
    }
    files.tmpnames[files.tmpcount++] = path;
}

void closefiles() {
    while (files.tmpcount > 0) {
        std::string& n = files.tmpnames[--files.tmpcount];
        std::remove(n.c_str());
        n.clear();
    }
}

Got read_resource(std::string& name, std::vector<std::uint8_t>* out) {
    out->clear();
    std::int64_t n = read_packfile(name);
    if (n == -2) return Got::pack_failed;
    if (n == 0) return Got::empty_in_pack;
    if (n > 0) {
        *out = std::move(files.packptr);
        files.packptr = {};
        return Got::ok;
    }
    std::FILE* f = kem_open_file(name);
    if (!f) return Got::not_found;
    try {
        std::uint8_t buf[65536];
        std::size_t r;
        while ((r = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + r);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        out->clear();
        return Got::no_memory;
    }
    std::fclose(f);
    return Got::ok;
}

}  // namespace kemdx::library
