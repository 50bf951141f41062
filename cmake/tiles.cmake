# The pyramids of -tiles: the .zip container where libzip is found, and the
# tiled TIFF where libtiff (with zlib for its deflate) is.

if(PKG_CONFIG_FOUND)
  pkg_check_modules(IMAGE_ZIP QUIET libzip)
endif()
if(IMAGE_ZIP_FOUND)
  image_link_part(IMAGE_HAVE_ZIP "${IMAGE_ZIP_INCLUDE_DIRS}" "${IMAGE_ZIP_LINK_LIBRARIES}")
  message(STATUS "Pyramids in a .zip (-tiles ... name.zip): libzip")
else()
  message(STATUS "Pyramids in a .zip left out (libzip not found) -- apt-get install libzip-dev")
endif()

if(IMAGE_TIFF_FOUND AND ZLIB_FOUND)
  target_sources(imagecore_objects PRIVATE ${PROJECT_SOURCE_DIR}/codec/tiff_pyramid.cpp)
  image_link_part(IMAGE_HAVE_TIFF_PYRAMID "${ZLIB_INCLUDE_DIRS}" "${ZLIB_LIBRARIES}")
  message(STATUS "Tiled pyramidal TIFF (-tiles tiff): libtiff")
else()
  message(STATUS "Tiled pyramidal TIFF (-tiles tiff) left out (libtiff or zlib not found)")
endif()
