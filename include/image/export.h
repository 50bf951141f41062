/* IMG_API marks what the library exports: the C functions of image/image.h
 * and the C++ API of image/image.hpp. Everything else is hidden. */
#ifndef IMAGE_EXPORT_H
#define IMAGE_EXPORT_H

#if defined(_WIN32) && defined(IMAGE_SHARED)
#  if defined(IMAGE_BUILDING)
#    define IMG_API __declspec(dllexport)
#  else
#    define IMG_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define IMG_API __attribute__((visibility("default")))
#else
#  define IMG_API
#endif

#endif /* IMAGE_EXPORT_H */
