# GoogleTest built from source for the target being compiled for (Debian's package
# googletest ships it in /usr/src/googletest), giving the same GTest:: targets as
# find_package(GTest). Cross builds use this: the host's libgtest is of no use there.
if(NOT EXISTS ${IMAGE_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest source in ${IMAGE_GTEST_SOURCE_DIR} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# Static, whatever the tool links: the tests link everything statically.
set(IMAGE_SAVED_BUILD_SHARED_LIBS ${BUILD_SHARED_LIBS})
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${IMAGE_GTEST_SOURCE_DIR}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set(BUILD_SHARED_LIBS ${IMAGE_SAVED_BUILD_SHARED_LIBS})
foreach(lib gtest gtest_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()
# Its own sources are not ours to keep warning-free (GCC 12 gives false alarms in them).
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)
