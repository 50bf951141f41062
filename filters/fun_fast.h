#pragma once
#include "image/picture.hpp"

namespace img {

// fun: classes on several threads (on one, together with the vote), the
// vote in index order over them, then the graying on several threads.
void funFast(Image& image);

}  // namespace img
