// The library for the page: the C API of image/image.h, exported to
// JavaScript (worker.js) as the engine module.
#include "image/image.h"

static_assert(sizeof(void*) == 4 && sizeof(size_t) == 4, "worker.js reads pointers and sizes as 32-bit words");
