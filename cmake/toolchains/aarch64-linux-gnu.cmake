# 64-bit ARM, Debian's g++-aarch64-linux-gnu; tests run under qemu-aarch64.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(IMAGE_CROSS_TRIPLE aarch64-linux-gnu)
set(IMAGE_CROSS_PROCESSOR aarch64)
set(IMAGE_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
