# The picture formats of codec/: BMP and PNM are our own and always in; PNG
# and JPEG come through libpng and libjpeg-turbo, required on a native build.
# A cross build has no target libraries, so there they are left out (their
# tests skip) and the build says so.
file(GLOB IMAGE_CODEC_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/codec/*.cpp)
# The files of the optional formats and of PNG and JPEG are added only with
# their libraries.
list(FILTER IMAGE_CODEC_SOURCES EXCLUDE REGEX ".*/codec/(png|png_[a-z_]+|jpeg|webp|tiff|gif)\\.cpp$")
if(WIN32)
  list(FILTER IMAGE_CODEC_SOURCES EXCLUDE REGEX ".*/codec/replace_file\\.cpp$")
else()
  list(FILTER IMAGE_CODEC_SOURCES EXCLUDE REGEX ".*/codec/replace_file_windows\\.cpp$")
endif()
target_sources(imagecore PRIVATE ${IMAGE_CODEC_SOURCES})

set(IMAGE_FORMATS_IN bmp pnm)
set(IMAGE_FORMATS_OUT)
# What an installed library's users need too: the CMake package's
# find_dependency lines and the pkg-config file's Requires.
set(IMAGE_CONFIG_DEPENDENCIES "")
set(IMAGE_PC_REQUIRES "")

find_package(ZLIB QUIET)
find_package(PNG QUIET)
find_package(JPEG QUIET)
set(IMAGE_PNG_FOUND ${PNG_FOUND})
set(IMAGE_JPEG_FOUND ${JPEG_FOUND})
if(IMAGE_PNG_FOUND AND ZLIB_FOUND)
  # zlib directly too: the PNG writer compresses in parallel itself.
  target_link_libraries(imagecore PUBLIC PNG::PNG ZLIB::ZLIB)
  string(APPEND IMAGE_CONFIG_DEPENDENCIES "find_dependency(ZLIB)\nfind_dependency(PNG)\n")
  string(APPEND IMAGE_PC_REQUIRES " libpng zlib")
else()
  set(IMAGE_PNG_FOUND FALSE)
endif()
if(IMAGE_JPEG_FOUND)
  target_link_libraries(imagecore PUBLIC JPEG::JPEG)
  string(APPEND IMAGE_CONFIG_DEPENDENCIES "find_dependency(JPEG)\n")
  string(APPEND IMAGE_PC_REQUIRES " libjpeg")
endif()

foreach(format IN ITEMS PNG JPEG)
  string(TOLOWER ${format} name)
  if(IMAGE_${format}_FOUND)
    file(GLOB sources ${PROJECT_SOURCE_DIR}/codec/${name}.cpp ${PROJECT_SOURCE_DIR}/codec/${name}_*.cpp)
    target_sources(imagecore PRIVATE ${sources})
    target_compile_definitions(imagecore PUBLIC IMAGE_HAVE_${format}=1)
    list(APPEND IMAGE_FORMATS_IN ${name})
  elseif(CMAKE_CROSSCOMPILING)
    list(APPEND IMAGE_FORMATS_OUT "${name} (no lib${name} for the target)")
  else()
    message(FATAL_ERROR "lib${name} not found: it is required (apt-get install -y libpng-dev libjpeg-dev)")
  endif()
endforeach()

list(JOIN IMAGE_FORMATS_IN " " formats)
message(STATUS "picture formats: ${formats}")
foreach(left IN LISTS IMAGE_FORMATS_OUT)
  message(STATUS "picture format left out: ${left}")
endforeach()
