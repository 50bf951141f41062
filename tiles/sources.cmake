# The sources of tiles/: the pyramid's level builder, one file per layout,
# the writer and its .zip container. The TIFF pyramid is in codec/ and added
# with the TIFF format (cmake/tiles.cmake).
# A new file is one more line here.
set(IMAGE_TILES_SOURCES
  tiles/deep_zoom.cpp
  tiles/google.cpp
  tiles/iiif.cpp
  tiles/levels.cpp
  tiles/pyramid.cpp
  tiles/zip.cpp
  tiles/zoomify.cpp
)
