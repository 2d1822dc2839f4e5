// Platform code that reads the program memory: refused.
#include "vm/vm.h"
#include <SDL.h>
