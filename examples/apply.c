/* Uses the installed library from C: reads a picture of any built-in
 * format, applies option words as the tool does, and writes the result in
 * the format of the output's extension.
 *
 *   image_apply in.bmp out.bmp -blur 3 -edgeDetect 100 */
#include <stdio.h>

#include <image/image.h>

int main(int argc, char **argv) {
    img_image *image = NULL;
    if (argc < 3) {
        fprintf(stderr, "usage: image_apply <in> <out> [-option [value ...] ...]\n");
        return 2;
    }
    if (img_read_file(argv[1], &image) != IMG_OK ||
        img_apply(&image, argc - 3, (const char *const *)(argv + 3)) != IMG_OK ||
        img_write_file(image, argv[2], NULL) != IMG_OK) {
        fprintf(stderr, "image_apply: %s\n", img_last_error_message());
        img_destroy(image);
        return 1;
    }
    printf("%s: %d x %d, written to %s (library %s)\n", argv[1], (int)img_width(image), (int)img_height(image),
           argv[2], img_version());
    img_destroy(image);
    return 0;
}
