# The sources of compose/: composite and morph, with the files they take, append and montage.
# A new file is one more line here.
set(IMAGE_COMPOSE_SOURCES
  compose/append.cpp
  compose/composite.cpp
  compose/composite_fast.cpp
  compose/composite_files.cpp
  compose/correspondences.cpp
  compose/montage.cpp
  compose/morph.cpp
  compose/morph_files.cpp
  compose/morph_sample.cpp
)
