#include "mode8/mode8.h"

#include "vm/functions.h"

namespace kemdx::mode8 {

namespace {

}  // namespace

}  // namespace kemdx::mode8
