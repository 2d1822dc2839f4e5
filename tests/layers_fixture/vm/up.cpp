// A wrong-way include the layer check must find.
#include "runtime/startup.h"
