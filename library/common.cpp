/*
 * Turns a program's file-name string into a host name and loads files through the resource reader,
 * turning each failure into a raised runtime error with a stop-line message. arg_name reads the
 * string, rewrites its slashes and writes the result back into the program's own string through
 * store_name. load_file calls read_resource and then stores the name a second time, because the
 * lookup may rewrite it. cannot and about only build message text, and credit_load_time adjusts
 * the frame clock after a load.
 */
#include "library/common.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "library/resources.h"
#include "vm/errors.h"
#include "vm/stop.h"
#include "vm/strings.h"

namespace kemdx::library {

std::string arg_name(std::int32_t v) {
    char buf[2];
    std::size_t len;
    const char* s = vm::str_read(v, buf, &len);
    std::string name(s, len);
    library::slashes(name);
    store_name(v, name);
    return name;
}

void store_name(std::int32_t v, const std::string& name) {
    // Values 0..255 are never written back; only larger values get their storage from str_read
    // written through the const_cast below.
    if (static_cast<std::uint32_t>(v) <= 255) return;
    char buf[2];
    std::size_t len;
    char* s = const_cast<char*>(vm::str_read(v, buf, &len));
    // The copy is bounded by both lengths, so the program's string never grows: a longer name is
    // cut to the string's length.
    for (std::size_t i = 0; i < len && i < name.size(); i++) s[i] = name[i];
}

std::string cannot(const char* what, const std::string& path, int errnum) {
    // An error number of 0 falls back to EIO, so the message always describes an error.
    return std::string("cannot ") + what + " \"" + path + "\": " + std::strerror(errnum ? errnum : EIO);
}

std::string about(int n, const std::string& path) {
    const char* words = err::text(n);
    return std::string(words ? words : "failed") + ": \"" + path + "\"";
}

// Adds the time elapsed since old_reloj to freloj.
void credit_load_time() { vm::vm.freloj += (vm::hooks.clock ? vm::hooks.clock() : 0) - vm::vm.old_reloj; }

bool load_file(std::int32_t name_arg, std::vector<std::uint8_t>* out, int not_found, int no_memory,
               std::string* name_out) {
    std::string name = arg_name(name_arg);
    library::Got got = library::read_resource(name, out);
    // Stored again after read_resource, which takes the name by reference and may have changed it.
    store_name(name_arg, name);
    if (name_out) *name_out = name;
    switch (got) {
        case library::Got::ok: return true;
        // The host error recorded for the failed open goes into the message.
        case library::Got::not_found: vm::e(not_found, cannot("open", name, files.open_errno)); break;
        case library::Got::pack_failed:
            // A pack failure is always raised as err::no_memory, whatever code the caller passed
            // as no_memory.
            vm::e(err::no_memory, "cannot unpack \"" + name + "\" from the pack file");
            break;
        case library::Got::no_memory: vm::e(no_memory, "not enough memory to read \"" + name + "\""); break;
        case library::Got::empty_in_pack:
            vm::e(err::empty_in_pack, "\"" + name + "\" is empty in the pack file");
            break;
    }
    return false;
}

}  // namespace kemdx::library
