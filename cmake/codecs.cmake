# The picture formats of codec/: BMP and PNM are our own and always in; PNG
# and JPEG come through libpng and libjpeg-turbo, required on a native build.
# A cross build has no target libraries, so there they are left out (their
# tests skip) and the build says so. Linked by file path, like the optional
# formats, so the installed package needs no finders of its own.
if(WIN32)
  target_sources(imagecore_objects PRIVATE ${PROJECT_SOURCE_DIR}/codec/replace_file_windows.cpp)
else()
  target_sources(imagecore_objects PRIVATE ${PROJECT_SOURCE_DIR}/codec/replace_file.cpp)
endif()

set(IMAGE_FORMATS_IN "bmp pnm")
set(IMAGE_FORMATS_OUT "")

# image_link_part(<define> <includes> <libraries>): builds the library with
# <define> set, links the libraries, tells the tests and the .pc file. A
# macro, so that IMAGE_PC_EXTRA_LIBS grows in the caller's scope.
macro(image_link_part define includes libraries)
  target_compile_definitions(imagecore_objects PRIVATE ${define})
  target_include_directories(imagecore_objects PRIVATE ${includes})
  target_link_libraries(imagecore_static PRIVATE ${libraries})
  target_link_libraries(imagecore_shared PRIVATE ${libraries})
  target_compile_definitions(imagecore_internal INTERFACE ${define})
  target_include_directories(imagecore_internal INTERFACE ${includes})
  target_link_libraries(imagecore_internal INTERFACE ${libraries})
  foreach(lib IN ITEMS ${libraries})
    set(IMAGE_PC_EXTRA_LIBS "${IMAGE_PC_EXTRA_LIBS} ${lib}")
  endforeach()
endmacro()

# image_add_format(<name> <define> <sources> <libraries> <includes>): builds
# the format's sources (a list of files under codec/) into the library with
# <define> set, links its libraries and tells the tests (which check against
# the libraries themselves) that it is in. Required and optional formats alike.
function(image_add_format name define sources libraries includes)
  list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/codec/)
  target_sources(imagecore_objects PRIVATE ${sources})
  image_link_part("${define}" "${includes}" "${libraries}")
  set(IMAGE_PC_EXTRA_LIBS "${IMAGE_PC_EXTRA_LIBS}" PARENT_SCOPE)
  set(IMAGE_FORMATS_IN "${IMAGE_FORMATS_IN} ${name}" PARENT_SCOPE)
endfunction()

# The host's libraries are no use to a cross build.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(ZLIB)
  find_package(PNG)
  find_package(JPEG)
endif()
foreach(format IN ITEMS PNG JPEG)
  string(TOLOWER ${format} name)
  if(${format}_FOUND AND (NOT format STREQUAL "PNG" OR ZLIB_FOUND))
    # The PNG writer uses zlib directly too, for its parallel compression.
    set(libraries ${${format}_LIBRARIES})
    set(sources ${name}.cpp)
    if(format STREQUAL "PNG")
      list(APPEND libraries ${ZLIB_LIBRARIES})
      set(sources png/read_png.cpp png/idat_rows.cpp png/unfilter.cpp png/write_png.cpp png/deflate.cpp)
    endif()
    image_add_format(${name} IMAGE_HAVE_${format} "${sources}" "${libraries}" "${${format}_INCLUDE_DIRS}")
  elseif(CMAKE_CROSSCOMPILING)
    string(APPEND IMAGE_FORMATS_OUT " ${name}")
  else()
    message(FATAL_ERROR "lib${name} not found; it is required: apt-get install -y libpng-dev libjpeg-dev")
  endif()
endforeach()

if(IMAGE_FORMATS_OUT)
  message(STATUS "Formats left out of this cross build (no target library):${IMAGE_FORMATS_OUT}")
endif()
