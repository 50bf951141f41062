# The sources of compose/: composite and morph.
# A new file is one more line here.
set(IMAGE_COMPOSE_SOURCES
  compose/composite.cpp
  compose/composite_fast.cpp
  compose/morph.cpp
  compose/morph_sample.cpp
)
