# 32-bit ARM (ARMv7, hard float), Debian's g++-arm-linux-gnueabihf; tests run under qemu-arm.
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(IMAGE_CROSS_TRIPLE arm-linux-gnueabihf)
set(IMAGE_CROSS_PROCESSOR arm)
set(IMAGE_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
