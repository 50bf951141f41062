# 64-bit Windows, Debian's g++-mingw-w64-x86-64 (its POSIX-threads flavour, which has
# std::thread); programs run under Wine with a prefix of their own in the build folder.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(IMAGE_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${IMAGE_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${IMAGE_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${IMAGE_CROSS_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${IMAGE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthread go inside each program and DLL, so that they
# run without the compiler's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and tools run through Wine (Debian package wine64).
get_filename_component(IMAGE_RUN_WINE ${CMAKE_CURRENT_LIST_DIR}/../run-wine.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${IMAGE_RUN_WINE})
