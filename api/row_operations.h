#pragma once
// The functions the option table's rows call, and the ranges beside them:
// the table and the C functions made from it (c_operations_table.cpp) both
// see them through here. A new operation's header is one more line.
#include "api/picture_file.h"
#include "compose/composite_files.h"
#include "compose/layout.h"
#include "compose/morph_files.h"
#include "filters/blur.h"
#include "filters/profile.h"
#include "filters/stages.h"
#include "image/operations.hpp"
#include "image/picture.hpp"
#include "resample/halve.h"
#include "resample/stages.h"
