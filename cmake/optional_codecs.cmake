# WebP, TIFF and GIF: each format is built in where its library is found and
# left out otherwise (its source is not compiled, its tests skip). The
# libraries are linked by file path, so the installed package and the
# pkg-config file need no finders of their own.
find_package(PkgConfig QUIET)
# The host's pkg-config describes the host's libraries: a cross build uses it
# only where PKG_CONFIG_LIBDIR points it at the target's.
if(CMAKE_CROSSCOMPILING AND NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(PKG_CONFIG_FOUND FALSE)
endif()

set(IMAGE_OPTIONAL_FORMATS_IN "")
set(IMAGE_OPTIONAL_FORMATS_OUT "")

# The glob of the core library picks the sources up: take them out, then add
# back those whose library is here.
get_target_property(_image_core_sources imagecore_objects SOURCES)
list(FILTER _image_core_sources EXCLUDE REGEX "(^|/)codec/(webp|tiff|gif|icc_lcms)\\.cpp$")
set_target_properties(imagecore_objects PROPERTIES SOURCES "${_image_core_sources}")

function(_image_add_format name define source libraries includes)
  target_sources(imagecore_objects PRIVATE ${PROJECT_SOURCE_DIR}/codec/${source})
  target_compile_definitions(imagecore_objects PRIVATE ${define})
  target_include_directories(imagecore_objects PRIVATE ${includes})
  target_link_libraries(imagecore_static PRIVATE ${libraries})
  target_link_libraries(imagecore_shared PRIVATE ${libraries})
  # The tests see which formats are in, and check against the libraries themselves.
  target_compile_definitions(imagecore_internal INTERFACE ${define})
  target_include_directories(imagecore_internal INTERFACE ${includes})
  set(IMAGE_OPTIONAL_FORMATS_IN "${IMAGE_OPTIONAL_FORMATS_IN} ${name}" PARENT_SCOPE)
  foreach(lib IN LISTS libraries)
    set(IMAGE_PC_EXTRA_LIBS "${IMAGE_PC_EXTRA_LIBS} ${lib}")
  endforeach()
  set(IMAGE_PC_EXTRA_LIBS "${IMAGE_PC_EXTRA_LIBS}" PARENT_SCOPE)
endfunction()

# WebP: the decoder and encoder, the demuxer for animations and chunks, and
# the mux library to write the ICC profile chunk.
if(PKG_CONFIG_FOUND)
  pkg_check_modules(IMAGE_WEBP QUIET libwebp libwebpdemux libwebpmux)
endif()
if(IMAGE_WEBP_FOUND)
  _image_add_format(WebP IMAGE_HAVE_WEBP webp.cpp "${IMAGE_WEBP_LINK_LIBRARIES}" "${IMAGE_WEBP_INCLUDE_DIRS}")
else()
  string(APPEND IMAGE_OPTIONAL_FORMATS_OUT " WebP")
endif()

if(PKG_CONFIG_FOUND)
  pkg_check_modules(IMAGE_TIFF QUIET libtiff-4)
endif()
if(IMAGE_TIFF_FOUND)
  _image_add_format(TIFF IMAGE_HAVE_TIFF tiff.cpp "${IMAGE_TIFF_LINK_LIBRARIES}" "${IMAGE_TIFF_INCLUDE_DIRS}")
else()
  string(APPEND IMAGE_OPTIONAL_FORMATS_OUT " TIFF")
endif()

# giflib ships no pkg-config file on Debian.
find_path(IMAGE_GIF_INCLUDE_DIR gif_lib.h)
find_library(IMAGE_GIF_LIBRARY gif)
if(IMAGE_GIF_INCLUDE_DIR AND IMAGE_GIF_LIBRARY)
  _image_add_format(GIF IMAGE_HAVE_GIF gif.cpp "${IMAGE_GIF_LIBRARY}" "${IMAGE_GIF_INCLUDE_DIR}")
else()
  string(APPEND IMAGE_OPTIONAL_FORMATS_OUT " GIF")
endif()

# Little CMS reads the ICC profiles -profile converts from; without it,
# -profile srgb refuses a picture that carries a profile.
if(PKG_CONFIG_FOUND)
  pkg_check_modules(IMAGE_LCMS QUIET lcms2)
endif()
if(IMAGE_LCMS_FOUND)
  _image_add_format("Little-CMS(-profile)" IMAGE_HAVE_LCMS icc_lcms.cpp "${IMAGE_LCMS_LINK_LIBRARIES}" "${IMAGE_LCMS_INCLUDE_DIRS}")
else()
  string(APPEND IMAGE_OPTIONAL_FORMATS_OUT " Little-CMS(-profile)")
endif()

if(IMAGE_OPTIONAL_FORMATS_IN)
  message(STATUS "Optional formats built in:${IMAGE_OPTIONAL_FORMATS_IN}")
endif()
if(IMAGE_OPTIONAL_FORMATS_OUT)
  message(STATUS "Optional formats left out (library not found):${IMAGE_OPTIONAL_FORMATS_OUT}"
    " -- apt-get install libwebp-dev libtiff-dev libgif-dev liblcms2-dev")
endif()
