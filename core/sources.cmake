# The sources of core/: the model, the pixels, the scheduler, the row pipeline and the picture store.
# A new file is one more line here.
set(IMAGE_CORE_SOURCES
  core/cpu_count.cpp
  core/image.cpp
  core/parallel.cpp
  core/picture_store.cpp
  core/pipeline.cpp
  core/pixel_algebra.cpp
  core/progress.cpp
  core/thumbnail_size.cpp
  core/value_range.cpp
  core/vector_clones.cpp
)
