# The sources of resample/: the operations that make a picture of another size or shape.
# A new file is one more line here.
set(IMAGE_RESAMPLE_SOURCES
  resample/cover.cpp
  resample/crop.cpp
  resample/flip.cpp
  resample/flop.cpp
  resample/halve.cpp
  resample/pad.cpp
  resample/quarter_turn.cpp
  resample/resize.cpp
  resample/resize_fast.cpp
  resample/rotate.cpp
  resample/sample.cpp
  resample/scale.cpp
  resample/shift.cpp
  resample/shift_fast.cpp
  resample/thumbnail.cpp
  resample/thumbnail_fast.cpp
)
