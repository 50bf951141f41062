# The sources of core/: the model, the pixels, the scheduler and the row pipeline.
# A new file is one more line here.
set(IMAGE_CORE_SOURCES
  core/cpu_count.cpp
  core/image.cpp
  core/parallel.cpp
  core/pipeline.cpp
  core/pixel_algebra.cpp
  core/progress.cpp
  core/vector_clones.cpp
)
