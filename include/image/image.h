/* The C API of the image library: C99, usable from any language with a C
 * foreign-function interface. Every function that can fail returns an
 * img_status; after a failure img_last_error() and img_last_error_message()
 * tell what went wrong on the calling thread. No function ends the process.
 * Different images may be used from different threads at once; one image
 * must not be used by two threads at the same time. */
#ifndef IMAGE_IMAGE_H
#define IMAGE_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include "image/export.h"
#include "image/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque picture: pixels as 8-bit R, G, B, A, row-major, row 0 at the top,
 * plus the sampling method the resampling operations use. */
typedef struct img_image img_image;

typedef enum img_status {
    IMG_OK = 0,
    IMG_ERROR_ARGUMENT = 1,    /* a null or wrong pointer, a bad size, count or stride */
    IMG_ERROR_INPUT = 2,       /* a picture or data file that cannot be read or decoded */
    IMG_ERROR_OPERATION = 3,   /* an operation refused its values (crop outside, unknown method, ...) */
    IMG_ERROR_MEMORY = 4,      /* not enough memory */
    IMG_ERROR_OUTPUT = 5,      /* a picture that cannot be encoded or written */
    IMG_ERROR_UNSUPPORTED = 6, /* a format that is not built in, or an unknown format name */
    IMG_ERROR_USAGE = 7        /* option words that the tool would refuse (img_apply) */
} img_status;

/* The status and the message of the last failing call on this thread;
 * IMG_OK and "" when none has failed. The message stays valid until the next
 * failing call on the same thread. */
IMG_API img_status img_last_error(void);
IMG_API const char *img_last_error_message(void);

/* What a picture's reader or writer found wrong, where the last failing call
 * on this thread failed in one (with IMG_ERROR_INPUT or IMG_ERROR_OUTPUT);
 * IMG_FAULT_NONE otherwise. The status says where it failed, the fault what
 * kind of failure it was. */
typedef enum img_fault {
    IMG_FAULT_NONE = 0,
    IMG_FAULT_INVALID = 1,        /* the data break the format's rules */
    IMG_FAULT_TRUNCATED = 2,      /* the data end before the picture does */
    IMG_FAULT_UNSUPPORTED = 3,    /* a valid file of a kind this build does not read */
    IMG_FAULT_EMPTY = 4,          /* no bytes at all */
    IMG_FAULT_NOT_A_PICTURE = 5,  /* the first bytes start no format this build reads */
    IMG_FAULT_NO_LIBRARY = 6,     /* the build lacks the format's library */
    IMG_FAULT_REFUSED = 7         /* the format cannot hold this picture (its sides, no pixels) */
} img_fault;
IMG_API img_fault img_last_fault(void);

/* The library's version at run time, "MAJOR.MINOR.PATCH"; the macros of
 * image/version.h give it at compile time. */
IMG_API const char *img_version(void);
/* The formats built in, space-separated: "bmp png jpeg ...". */
IMG_API const char *img_formats(void);

/* How many threads one operation may use, for the whole process and every
 * thread calling the library: 0 goes back to the automatic count (the CPUs
 * the process may run on, within its CPU quota); a negative count is
 * IMG_ERROR_ARGUMENT. Results
 * are the same bytes whatever the count. img_thread_count gives the count
 * operations use now. */
IMG_API img_status img_set_thread_count(int count);
IMG_API int img_thread_count(void);

/* Options for writing; a null pointer means the defaults. */
typedef struct img_write_options {
    int quality;  /* 1..100 for JPEG, WebP, HEIC, AVIF and JPEG XL; 0 means the default, 90 */
    int lossless; /* non-zero: WebP, HEIC, AVIF and JPEG XL lossless at any quality */
} img_write_options;

/* Reading: the format is detected from the first bytes. On success *out owns
 * a new image, to be released with img_destroy. */
IMG_API img_status img_read_file(const char *path, img_image **out);
IMG_API img_status img_read_memory(const void *data, size_t size, img_image **out);
/* The same, told the option words that will run on the picture next (as
 * img_apply takes them; they are not run): where the first is -thumbnail, a
 * JPEG is decoded at 1/2, 1/4 or 1/8 of its size first, as the tool decodes
 * it before that word, so that img_apply with the words then gives the
 * tool's bytes in a fraction of the time and memory. */
IMG_API img_status img_read_memory_for(const void *data, size_t size, int count, const char *const *words,
                                       img_image **out);
/* The format whose file starts with these bytes, by the same detection as
 * the readers (it looks at the first 16): its name as img_formats gives it
 * ("png", "heic", ...), in *name, valid as long as the library; null where
 * no format built in starts so. */
IMG_API img_status img_detect_format(const void *data, size_t size, const char **name);
/* The size of the picture in a file, from its header where the format has
 * one before its pixels (a whole decode otherwise). */
IMG_API img_status img_picture_size(const char *path, int32_t *width, int32_t *height);

/* Writing: to a path in the format of its extension (those -o lists in
 * doc/image.1, of the formats img_formats names), replacing an existing file
 * only by a complete new one; or to memory in the named format (one that
 * img_formats names, or an extension's name such as "jpg"), where *data is
 * then released with img_free. */
IMG_API img_status img_write_file(const img_image *image, const char *path, const img_write_options *options);
IMG_API img_status img_write_memory(const img_image *image, const char *format, const img_write_options *options,
                                    void **data, size_t *size);
IMG_API void img_free(void *data);

/* A pyramid of tiles, as "-tiles layout name" writes it (doc/image.1, TILES
 * AND PYRAMIDS): layout "dz", "zoomify", "google", "iiif" or "tiff". The
 * fields are those of -tile-size (0: the layout's), -tile-overlap (-1: the
 * layout's), -tile-format (null: "jpeg") and -quality (0: 90); a null
 * pointer means all the defaults. Nothing that stands where the pyramid
 * would go is replaced (a .zip or .tif name replaces its file). */
typedef struct img_tile_options {
    int32_t tile_size;
    int32_t tile_overlap;
    const char *tile_format;
    int quality;
} img_tile_options;
IMG_API img_status img_tiles(const img_image *image, const char *layout, const char *name,
                             const img_tile_options *options);

/* The metadata blocks an image carries, read with it (img_read_file,
 * img_read_memory, img_apply's -i) and written again with it where the
 * format stores them (doc/c-api.md). EXIF is a TIFF header and its
 * directories, without JPEG's "Exif\0\0"; XMP the packet's text; IPTC the
 * IIM records; ICC the whole profile. */
typedef enum img_block {
    IMG_BLOCK_EXIF = 0,
    IMG_BLOCK_XMP = 1,
    IMG_BLOCK_IPTC = 2,
    IMG_BLOCK_ICC = 3
} img_block;
/* *data points into the image, valid until the block is set again or the
 * image destroyed; null with *size 0 where there is none. */
IMG_API img_status img_get_block(const img_image *image, img_block kind, const uint8_t **data, size_t *size);
/* Replaces the block by a copy of size bytes; size 0 removes it. An EXIF
 * block (with or without "Exif\0\0") whose offsets lead outside it or loop
 * is refused with IMG_ERROR_ARGUMENT. */
IMG_API img_status img_set_block(img_image *image, img_block kind, const void *data, size_t size);
/* The facts -info writes: one per line (json 0) or one JSON object (json
 * non-zero), as a NUL-terminated string in *text, released with img_free. */
IMG_API img_status img_info(const img_image *image, int json, char **text);

/* A new image from RGBA bytes, stride bytes from one row to the next
 * (stride >= 4 * width, and the rows within what an address reaches). */
IMG_API img_status img_from_rgba(const uint8_t *pixels, int32_t width, int32_t height, ptrdiff_t stride,
                                 img_image **out);
/* A new blank image: every pixel (0, 0, 0, 255). */
IMG_API img_status img_new(int32_t width, int32_t height, img_image **out);
/* A copy with pixels of its own (sampling method 0, as the C++ copy). */
IMG_API img_status img_copy(const img_image *image, img_image **out);
/* A new image of the rectangle with top-left pixel (x, y), as img_crop
 * makes it, with the image's metadata; the image is left as it is, and only
 * the rectangle's rows are copied. */
IMG_API img_status img_crop_copy(const img_image *image, int32_t x, int32_t y, int32_t width, int32_t height,
                                 img_image **out);
/* Releases an image; null is ignored. A handle is no address: one destroyed
 * and used again, or destroyed again, is refused with IMG_ERROR_ARGUMENT
 * (img_destroy leaves that last error), without reading freed memory. */
IMG_API void img_destroy(img_image *image);

/* The pixels, 4 * width bytes a row with no padding; valid until the image
 * is changed by an operation that replaces it (crop, size, thumbnail, scale,
 * cover, pad, halve, rotate, morph,
 * img_apply) or destroyed. Null for a null image. */
IMG_API uint8_t *img_pixels(img_image *image);
IMG_API int32_t img_width(const img_image *image);
IMG_API int32_t img_height(const img_image *image);
IMG_API int32_t img_sampling_method(const img_image *image);

/* One function per option of the tool that works on one picture, with the
 * option's values. Operations that make a new picture (crop, size,
 * thumbnail, scale, cover, pad, halve, rotate, morph) replace the image's
 * pixels in place of the old ones. */
/* The operations, from the option table: written by tools/option_files.cpp. */
IMG_API img_status img_brightness(img_image *image, double factor);
IMG_API img_status img_contrast(img_image *image, double factor);
IMG_API img_status img_saturation(img_image *image, double factor);
IMG_API img_status img_gamma(img_image *image, double gamma_value);
IMG_API img_status img_crop(img_image *image, int32_t x, int32_t y, int32_t width, int32_t height);
IMG_API img_status img_quantize(img_image *image, int32_t nbits);
IMG_API img_status img_random_dither(img_image *image, int32_t nbits);
IMG_API img_status img_floyd_steinberg_dither(img_image *image, int32_t nbits);
IMG_API img_status img_blur(img_image *image, int32_t mask_size);
IMG_API img_status img_sharpen(img_image *image);
IMG_API img_status img_edge_detect(img_image *image, int32_t threshold);
IMG_API img_status img_canny(img_image *image, int32_t low, int32_t high);
IMG_API img_status img_thin(img_image *image);
IMG_API img_status img_size(img_image *image, int32_t sx, int32_t sy);
IMG_API img_status img_thumbnail(img_image *image, int32_t width, int32_t height);
IMG_API img_status img_scale(img_image *image, double factor);
IMG_API img_status img_cover(img_image *image, int32_t width, int32_t height);
IMG_API img_status img_pad(img_image *image, int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b,
                           uint8_t a);
IMG_API img_status img_halve(img_image *image, int32_t n);
IMG_API img_status img_rotate(img_image *image, double degrees);
IMG_API img_status img_flip(img_image *image);
IMG_API img_status img_flop(img_image *image);
IMG_API img_status img_shift(img_image *image, double tx, double ty);
IMG_API img_status img_fun(img_image *image);
IMG_API img_status img_negate(img_image *image);
IMG_API img_status img_grayscale(img_image *image);
IMG_API img_status img_composite(img_image *image, const char *bottom_mask_file_name,
                                 const char *top_image_file_name, const char *top_mask_file_name);
IMG_API img_status img_morph(img_image *image, const char *dst_image_file_name,
                             const char *correspondences_file_name, double t);
IMG_API img_status img_sampling(img_image *image, int32_t method_no);
/* End of the operations. */

/* Applies option words exactly as the tool does (the same table, conversions
 * and messages): words such as {"-blur", "3", "-edgeDetect", "100"}. *image
 * may be null when the words begin with "-i <file>"; on success *image is the
 * resulting image (it may be a new one). On failure *image is still a valid
 * image (or null): the words before the failing one have been applied, as
 * the tool would have applied them. From a null *image the rows stream and
 * the last picture is gathered for the handle; a streamed chain that fails
 * leaves *image null. */
IMG_API img_status img_apply(img_image **image, int count, const char *const *words);

/* Checks option words as img_apply and img_run_file check them before
 * anything is read, without running them: every word an option with its
 * values (IMG_ERROR_USAGE, "invalid option: <word>", "Too few arguments for
 * <option>"), and each row's check of its values (file and format names,
 * ranges). IMG_OK says only that nothing was refused before reading. */
IMG_API img_status img_check_chain(int count, const char *const *words);

/* Runs option words from the picture file in to the file out (its format by
 * its extension), as the tool runs "image -i in WORDS -o out": the rows
 * stream from the reader through the operations to the writer, so that the
 * picture is held whole only where an operation needs it so (or a format
 * cannot be read or written row by row). out is replaced only by a complete
 * new file; further -o among the words write too. */
IMG_API img_status img_run_file(const char *in, const char *out, int count, const char *const *words);
/* The same from the bytes of a picture file to the bytes of one in format
 * ("png", ...; null: the format read), allocated for the caller to release
 * with img_free. */
IMG_API img_status img_run_memory(const void *data, size_t size, const char *format, int count,
                                  const char *const *words, void **out_data, size_t *out_size);

/* The tool's option table, which img_apply runs: every word it knows, in
 * the order of the usage text. Front ends list their options from here. */
typedef enum img_option_role {
    IMG_ROLE_SETTING = 0,   /* changes how later words read, write or run */
    IMG_ROLE_READS = 1,     /* makes the current picture from a file (-i) */
    IMG_ROLE_OPERATION = 2, /* works on the current picture */
    IMG_ROLE_WRITES = 3,    /* writes the current picture (-o) */
    IMG_ROLE_FRONT = 4      /* the front end's own word, before any other (-help, -version) */
} img_option_role;

typedef struct img_option {
    const char *word;        /* "-crop" */
    const char *values;      /* the value names as the usage text gives them, "<x> <y> <width> <height>"; "" for none */
    int32_t value_count;     /* the words after the option word */
    /* One letter per value: 'i' whole number, 'r' real number, 'f' picture
     * file, 't' text file, 'n' format name, 'w' word. */
    const char *kinds;
    const char *description; /* one line */
    const char *examples;    /* a value for each value that is not a file, space-separated */
    img_option_role role;
    int32_t in_usage;        /* non-zero when the usage text lists it */
} img_option;

/* How many rows the table has, and row index (0 .. count - 1); null for an
 * index outside (IMG_ERROR_ARGUMENT). The rows and their strings live as
 * long as the library. */
IMG_API int32_t img_option_count(void);
IMG_API const img_option *img_option_at(int32_t index);

/* One value of an option row, as the row declares it once; front ends take
 * the names, kinds, examples and ranges from here. */
typedef struct img_option_value {
    const char *name;           /* "maskSize", "method no": without the usage text's brackets */
    char kind;                  /* the value's letter of img_option's kinds */
    const char *example;        /* "" for a file */
    int32_t optional;           /* non-zero: may be left out, the last value, taken only as one of optional_words */
    const char *optional_words; /* the words it may be, space-separated ("json"); "" when not optional */
    int32_t has_range;          /* non-zero: a whole number that the row refuses outside min..max */
    int64_t min;
    int64_t max;
} img_option_value;

/* Value index (0 .. value_count - 1) of row option; null for an index
 * outside (IMG_ERROR_ARGUMENT). Lives as long as the library. */
IMG_API const img_option_value *img_option_value_at(int32_t option, int32_t value);

#ifdef __cplusplus
}
#endif

#endif /* IMAGE_IMAGE_H */
