// Calls one runtime routine directly on a small mem, the way the dispatcher does:
// arguments on the value stack, one result in their place. A stop of the player
// (an error not ignored, a fault) is caught and reported with what it printed.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/startup.h"
#include "vm/stop.h"
#include "vm/vm.h"

namespace kemdx::test {

struct Called {
    std::int32_t value = 0;  // the result word, when the routine returned
    int status = -1;         // -1: returned; otherwise the exit status of the stop
    std::string err;         // what was printed on stderr
    bool stopped() const { return status >= 0; }
    // The error number of a stop ("kemdx: error N in ..."), or -1.
    int error() const {
        auto p = err.find("error ");
        return p == std::string::npos ? -1 : std::atoi(err.c_str() + p + 6);
    }
};

class LibCall : public testing::Test {
  protected:
    static constexpr std::int32_t imem_max = 4000;
    std::vector<std::int32_t> storage;

    void SetUp() override {
        vm::reset();
        storage.assign(static_cast<std::size_t>(imem_max) + mm::above_words + vm::code_pad_words, 0);
        vm::attach_mem(storage.data(), imem_max);
    }

    std::int32_t words() const { return static_cast<std::int32_t>(vm::vm.mem_words); }
    char* bytes(std::int32_t w) { return reinterpret_cast<char*>(storage.data()) + 4 * static_cast<std::size_t>(w); }
    std::string str(std::int32_t w) { return bytes(w); }

    // A string variable of capacity `cap` at word w (its header in word w - 1).
    std::int32_t var(std::int32_t w, std::int32_t cap, const char* text = "") {
        storage[static_cast<std::size_t>(w) - 1] = static_cast<std::int32_t>(mm::string_header + static_cast<std::uint32_t>(cap));
        std::strcpy(bytes(w), text);
        return w;
    }

    // Runs routine r with `a` as its arguments.
    Called call(vm::Routine r, const std::vector<std::int32_t>& a) {
        const int n = static_cast<int>(a.size());
        vm::vm.sp = n;
        int i = 1;
        for (std::int32_t v : a) vm::vm.pila[i++] = v;
        Called c;
        testing::internal::CaptureStderr();
        try {
            r();
            EXPECT_EQ(vm::vm.sp, 1) << "one result in place of the arguments";
            c.value = vm::vm.pila[1];
        } catch (const vm::PlayerExit& e) {
            c.status = e.status;
        }
        c.err = testing::internal::GetCapturedStderr();
        return c;
    }
    // The result of a call that must return.
    std::int32_t value(vm::Routine r, const std::vector<std::int32_t>& a) {
        Called c = call(r, a);
        EXPECT_FALSE(c.stopped()) << c.err;
        return c.value;
    }
};

}  // namespace kemdx::test
