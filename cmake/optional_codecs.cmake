# WebP, TIFF, GIF, HEIC/AVIF and JPEG XL: each format is built in (image_add_format, in
# codecs.cmake) where its library is found and left out otherwise (its
# source is not compiled, its tests skip). The
# libraries are linked by file path, so the installed package and the
# pkg-config file need no finders of their own.
find_package(PkgConfig QUIET)
# The host's pkg-config describes the host's libraries: a cross build uses it
# only where PKG_CONFIG_LIBDIR points it at the target's.
if(CMAKE_CROSSCOMPILING AND NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(PKG_CONFIG_FOUND FALSE)
endif()

set(IMAGE_OPTIONAL_FORMATS_OUT "")


# WebP: the decoder and encoder, the demuxer for animations and chunks, and
# the mux library to write the ICC profile chunk.
if(PKG_CONFIG_FOUND)
  pkg_check_modules(IMAGE_WEBP QUIET libwebp libwebpdemux libwebpmux)
endif()
if(IMAGE_WEBP_FOUND)
  image_add_format(webp IMAGE_HAVE_WEBP webp.cpp "${IMAGE_WEBP_LINK_LIBRARIES}" "${IMAGE_WEBP_INCLUDE_DIRS}")
else()
  string(APPEND IMAGE_OPTIONAL_FORMATS_OUT " WebP")
endif()

if(PKG_CONFIG_FOUND)
  pkg_check_modules(IMAGE_TIFF QUIET libtiff-4)
endif()
if(IMAGE_TIFF_FOUND)
  image_add_format(tiff IMAGE_HAVE_TIFF "tiff/tiff_io.cpp;tiff/samples.cpp;tiff/read_tiff.cpp;tiff/write_tiff.cpp" "${IMAGE_TIFF_LINK_LIBRARIES}" "${IMAGE_TIFF_INCLUDE_DIRS}")
else()
  string(APPEND IMAGE_OPTIONAL_FORMATS_OUT " TIFF")
endif()

# giflib ships no pkg-config file on Debian.
find_path(IMAGE_GIF_INCLUDE_DIR gif_lib.h)
find_library(IMAGE_GIF_LIBRARY gif)
if(IMAGE_GIF_INCLUDE_DIR AND IMAGE_GIF_LIBRARY)
  image_add_format(gif IMAGE_HAVE_GIF gif.cpp "${IMAGE_GIF_LIBRARY}" "${IMAGE_GIF_INCLUDE_DIR}")
else()
  string(APPEND IMAGE_OPTIONAL_FORMATS_OUT " GIF")
endif()

# HEIC and AVIF: libheif with its HEVC and AV1 plugins, one source for both.
if(PKG_CONFIG_FOUND)
  pkg_check_modules(IMAGE_HEIF QUIET libheif)
endif()
if(IMAGE_HEIF_FOUND)
  image_add_format("heic avif" IMAGE_HAVE_HEIF "heif.cpp;heif_items.cpp" "${IMAGE_HEIF_LINK_LIBRARIES}" "${IMAGE_HEIF_INCLUDE_DIRS}")
else()
  string(APPEND IMAGE_OPTIONAL_FORMATS_OUT " HEIC/AVIF")
endif()

# JPEG XL: the decoder and encoder; their threads come from the scheduler.
if(PKG_CONFIG_FOUND)
  pkg_check_modules(IMAGE_JXL QUIET libjxl)
endif()
if(IMAGE_JXL_FOUND)
  image_add_format(jxl IMAGE_HAVE_JXL jxl.cpp "${IMAGE_JXL_LINK_LIBRARIES}" "${IMAGE_JXL_INCLUDE_DIRS}")
else()
  string(APPEND IMAGE_OPTIONAL_FORMATS_OUT " JXL")
endif()

# Little CMS reads the ICC profiles -profile converts from; without it,
# -profile srgb refuses a picture that carries a profile. Not a format, so
# it is not listed among them.
if(PKG_CONFIG_FOUND)
  pkg_check_modules(IMAGE_LCMS QUIET lcms2)
endif()
set(_image_formats_before "${IMAGE_FORMATS_IN}")
if(IMAGE_LCMS_FOUND)
  image_add_format(lcms2 IMAGE_HAVE_LCMS icc_lcms.cpp "${IMAGE_LCMS_LINK_LIBRARIES}" "${IMAGE_LCMS_INCLUDE_DIRS}")
  set(IMAGE_FORMATS_IN "${_image_formats_before}")
  message(STATUS "Colour profiles (-profile): Little CMS")
else()
  message(STATUS "Colour profiles (-profile) left out (library not found) -- apt-get install liblcms2-dev")
endif()

message(STATUS "Formats built in: ${IMAGE_FORMATS_IN}")
if(IMAGE_OPTIONAL_FORMATS_OUT)
  message(STATUS "Optional formats left out (library not found):${IMAGE_OPTIONAL_FORMATS_OUT}"
    " -- apt-get install libwebp-dev libtiff-dev libgif-dev libheif-dev libjxl-dev")
endif()
