# The sources of compose/: composite, morph, append and montage.
# A new file is one more line here.
set(IMAGE_COMPOSE_SOURCES
  compose/append.cpp
  compose/composite.cpp
  compose/composite_fast.cpp
  compose/morph.cpp
  compose/montage.cpp
  compose/morph_sample.cpp
)
