/* The edge-map module's one export, for C and C++ hosts. */
#ifndef IMAGE_MODULE_TRACE_H
#define IMAGE_MODULE_TRACE_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(IMAGE_MODULE_BUILD) && defined(_WIN32)
#define IMAGE_MODULE_EXPORT __declspec(dllexport)
#elif defined(IMAGE_MODULE_BUILD)
#define IMAGE_MODULE_EXPORT __attribute__((visibility("default")))
#else
#define IMAGE_MODULE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What Trace answers once the edge map is written. */
#define TRACE_DONE 999

/*
 * Reads the picture at inputPath (any format the library reads), marks
 * every pixel white (255) where its Sobel gradient magnitude exceeds
 * threshold and black (0) elsewhere, and writes the result as a 24-bit BMP
 * to outputPath. Both paths are
 * zero-terminated UTF-16.
 *
 * Returns TRACE_DONE when the edge map was written, 0 on any failure (input
 * missing, unreadable or not a picture, output not writable, malformed
 * path). The output is replaced only by a complete new file, so a failed
 * call leaves an existing one as it was, and inputPath may equal outputPath.
 */
IMAGE_MODULE_EXPORT int32_t Trace(const char16_t* inputPath, const char16_t* outputPath, int32_t threshold);

typedef int32_t (*TraceFunction)(const char16_t* inputPath, const char16_t* outputPath, int32_t threshold);

#ifdef __cplusplus
}
#endif

#endif
