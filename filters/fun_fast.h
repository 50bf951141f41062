#pragma once
#include "image/image.h"

namespace img {

// fun: classes on several threads (on one, together with the vote), the
// vote in index order over them, then the graying on several threads.
void funFast(Image& image);

}  // namespace img
