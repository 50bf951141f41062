#pragma once
// The C++ API of the image library, all of it: pictures, pixels, limits,
// errors, the operations of the tool and reading and writing. Every
// function reports failure by throwing img::Error.
#include "image/error.hpp"
#include "image/geometry.hpp"
#include "image/io.hpp"
#include "image/limits.hpp"
#include "image/operations.hpp"
#include "image/options.hpp"
#include "image/picture.hpp"
#include "image/picture_info.hpp"
#include "image/pixel.hpp"
#include "image/progress.hpp"
#include "image/version.h"
