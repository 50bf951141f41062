/* The C API from C99, on several threads at once: every chain of the table
 * runs on its own images in several threads together, at several thread
 * counts of the library, and each result must be the tool's own output for
 * the same words, byte for byte.
 *
 *   c_api_threads <tool> <scratch folder>
 *
 * Run from the source folder's top, since the chains name files there. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <image/image.h>

/* The number of threads that run the same chain at once. With the eight chains of the table,
   run_all has 24 threads going together. */
#define COPIES 3
/* split stops at this many words. The longest chains of the table have 8, for example -crop with
   four values followed by -size with two. */
#define MAX_WORDS 16

/* Each chain is used in two ways: pasted into a shell command for the tool, and cut at spaces by
   split for img_apply. A word that needs quotes or holds a space would therefore reach the two
   differently. A chain must also fit the 256-byte buffer of run_job, or split would cut it short. */
static const char *const chains[] = {
    "-blur 3 -edgeDetect 100",
    "-crop 17 9 123 77 -size 300 200",
    "-sampling 2 -size 257 133 -shift 0.5 -1.25",
    "-FloydSteinbergDither 3 -sharpen",
    "-contrast 1.7 -gamma 2.2 -saturation 0.3 -fun",
    "-brightness 1.3 -quantize 3",
    "-composite samples/coffee.bmp tests/golden/top.bmp tests/golden/mask.bmp",
    "-sampling 1 -morph tests/golden/top.bmp tests/golden/lines.txt 0.6",
};
/* An expression of type size_t, usable as an array dimension, so the tables in main grow with
   chains. */
#define CHAINS (sizeof chains / sizeof chains[0])

/* What one thread is given and what it reports. The copies of a chain share one expected buffer,
   which main owns and the threads only read. ok and why belong to the job's own thread until it is
   joined. */
struct job {
    const char *chain;
    const unsigned char *expected;
    size_t expected_size;
    int ok;
    /* Set only when ok is 0. It has room for the chain and an error message, which run_job cuts to
       300 characters. */
    char why[512];
};

/* Splits at spaces into buffer (strtok would share its state between threads). */
static int split(const char *chain, char *buffer, size_t size, const char *words[MAX_WORDS]) {
    /* The words point into buffer, so buffer must outlive them. Spaces become terminators, and a
       character that follows a terminator starts a word: "-blur 3" gives words at offsets 0 and 6.
       Several spaces in a row give no empty word. */
    int count = 0;
    size_t i;
    strncpy(buffer, chain, size - 1);
    /* strncpy writes no terminator when the chain fills the space it is given. */
    buffer[size - 1] = '\0';
    for (i = 0; buffer[i] && count < MAX_WORDS; ++i) {
        if (buffer[i] == ' ') {
            buffer[i] = '\0';
        } else if (i == 0 || buffer[i - 1] == '\0') {
            words[count++] = &buffer[i];
        }
    }
    return count;
}

/* Returns the file's bytes in memory the caller frees, or NULL when the file cannot be opened, is
   empty or reads short. *size means something only when the result is not NULL. */
static unsigned char *read_whole(const char *path, size_t *size) {
    FILE *file = fopen(path, "rb");
    unsigned char *bytes = NULL;
    long length;
    if (!file) return NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)length);
        if (bytes && fread(bytes, 1, (size_t)length, file) != (size_t)length) {
            free(bytes);
            bytes = NULL;
        }
        *size = (size_t)length;
    }
    fclose(file);
    return bytes;
}

/* The body of one thread. It has its own image, word buffer and output, and reports through the
   job rather than through the thread's return value. The sizes are compared before memcmp, which
   therefore stays inside both buffers. */
static void *run_job(void *argument) {
    struct job *job = argument;
    char buffer[256];
    const char *words[MAX_WORDS];
    const int count = split(job->chain, buffer, sizeof buffer, words);
    img_image *image = NULL;
    void *data = NULL;
    size_t size = 0;

    /* The same jobs serve three calls of run_all, so the result of the earlier run has to be
       cleared. */
    job->ok = 0;
    /* The || stops at the first call that fails, so the status and message put into why are that
       call's. */
    if (img_read_file("samples/coffee.bmp", &image) != IMG_OK ||
        img_apply(&image, count, words) != IMG_OK ||
        img_write_memory(image, "bmp", NULL, &data, &size) != IMG_OK) {
        sprintf(job->why, "%s: failed with status %d: %.300s", job->chain, (int)img_last_error(),
                img_last_error_message());
    } else if (size != job->expected_size || memcmp(data, job->expected, size) != 0) {
        sprintf(job->why, "%s: %lu bytes unlike the tool's %lu", job->chain, (unsigned long)size,
                (unsigned long)job->expected_size);
    } else {
        job->ok = 1;
    }
    /* Success and both kinds of failure come through here, so the output and the image are
       released once on each path. */
    img_free(data);
    img_destroy(image);
    return NULL;
}

/* Errors are the calling thread's own and never end the process. */
static int check_errors(void) {
    img_image *image = NULL;
    const char *words[] = {"-blur"};
    const char *bad[] = {"-nosuchoption"};
    int failures = 0;
    /* A failed read has to leave image NULL, give the same status through img_last_error and name
       the file in its message. */
    if (img_read_file("no/such/file.bmp", &image) != IMG_ERROR_INPUT || image != NULL ||
        img_last_error() != IMG_ERROR_INPUT || strstr(img_last_error_message(), "no/such/file.bmp") == NULL) {
        fprintf(stderr, "reading a missing file: status %d, \"%s\"\n", (int)img_last_error(), img_last_error_message());
        failures++;
    }
    if (img_new(4, 3, &image) != IMG_OK || img_width(image) != 4 || img_height(image) != 3) {
        fprintf(stderr, "img_new: %s\n", img_last_error_message());
        /* Without an image the checks below have nothing to work on, so this one ends the function
           early. */
        return failures + 1;
    }
    if (img_apply(&image, 1, words) != IMG_ERROR_USAGE ||
        strcmp(img_last_error_message(), "Too few arguments for -blur") != 0) {
        fprintf(stderr, "too few arguments: \"%s\"\n", img_last_error_message());
        failures++;
    }
    if (img_apply(&image, 1, bad) != IMG_ERROR_USAGE ||
        strcmp(img_last_error_message(), "invalid option: -nosuchoption") != 0) {
        fprintf(stderr, "invalid option: \"%s\"\n", img_last_error_message());
        failures++;
    }
    /* Columns 3 and 4 are asked of a picture 4 wide, whose last column is 3. The refusal must
       leave the width at 4. */
    if (img_crop(image, 3, 0, 2, 1) != IMG_ERROR_OPERATION || img_width(image) != 4) {
        fprintf(stderr, "crop outside: \"%s\"\n", img_last_error_message());
        failures++;
    }
    /* These are the last failing calls of the function, and main afterwards expects their error to
       be remembered. */
    if (img_blur(NULL, 3) != IMG_ERROR_ARGUMENT || img_apply(NULL, 0, NULL) != IMG_ERROR_ARGUMENT) {
        fprintf(stderr, "null image: \"%s\"\n", img_last_error_message());
        failures++;
    }
    img_destroy(image);
    return failures;
}

/* The thread count: refused when negative, kept when set, automatic again at 0. */
static int check_thread_count(void) {
    /* Taken as the reference for the checks below, so no count may have been set before this. The
       function ends by setting 0, which leaves the count automatic again. */
    const int automatic = img_thread_count();
    int failures = 0;
    if (automatic < 1) {
        fprintf(stderr, "automatic thread count %d\n", automatic);
        failures++;
    }
    if (img_set_thread_count(-1) != IMG_ERROR_ARGUMENT || img_last_error() != IMG_ERROR_ARGUMENT ||
        strstr(img_last_error_message(), "-1") == NULL || img_thread_count() != automatic) {
        fprintf(stderr, "a negative thread count: \"%s\", count %d\n", img_last_error_message(), img_thread_count());
        failures++;
    }
    if (img_set_thread_count(3) != IMG_OK || img_thread_count() != 3) {
        fprintf(stderr, "thread count 3 reads as %d\n", img_thread_count());
        failures++;
    }
    if (img_set_thread_count(0) != IMG_OK || img_thread_count() != automatic) {
        fprintf(stderr, "thread count 0 reads as %d, not the automatic %d\n", img_thread_count(), automatic);
        failures++;
    }
    return failures;
}

/* Every chain on COPIES threads at once; the failures. */
static int run_all(struct job jobs[CHAINS][COPIES], pthread_t threads[CHAINS][COPIES], int thread_count) {
    size_t c, k;
    int failures = 0;
    /* The setting is changed only while no job runs: the threads of the previous call were joined
       before it returned. */
    if (img_set_thread_count(thread_count) != IMG_OK) {
        fprintf(stderr, "img_set_thread_count(%d): %s\n", thread_count, img_last_error_message());
        return 1;
    }
    /* All threads are started before the first is joined; joining in this loop would run the jobs
       one after another. */
    for (c = 0; c < CHAINS; ++c)
        for (k = 0; k < COPIES; ++k)
            if (pthread_create(&threads[c][k], NULL, run_job, &jobs[c][k]) != 0) {
                fprintf(stderr, "cannot start a thread\n");
                /* Ends the whole process, since returning would leave the threads already started
                   unjoined. */
                exit(1);
            }
    for (c = 0; c < CHAINS; ++c)
        for (k = 0; k < COPIES; ++k) {
            /* Only after the join may ok and why be read, as the thread writes them until it ends. */
            pthread_join(threads[c][k], NULL);
            if (!jobs[c][k].ok) {
                fprintf(stderr, "%d threads an operation: %s\n", thread_count, jobs[c][k].why);
                failures++;
            }
        }
    return failures;
}

int main(int argc, char **argv) {
    static struct job jobs[CHAINS][COPIES];
    static pthread_t threads[CHAINS][COPIES];
    unsigned char *expected[CHAINS];
    size_t expected_size[CHAINS];
    char command[1024];
    size_t c, k;
    int failures = 0;

    if (argc != 3) {
        fprintf(stderr, "usage: c_api_threads <tool> <scratch folder>\n");
        return 2;
    }
    /* The tool's outputs are made one after another before any thread starts. The chain's index is
       in the file name, so no output overwrites another. */
    for (c = 0; c < CHAINS; ++c) {
        char out[512];
        sprintf(out, "%s/c_api_threads_%lu.bmp", argv[2], (unsigned long)c);
        /* The paths are quoted for the shell, the chain is not, so that the shell splits it into
           words. */
        sprintf(command, "\"%s\" %s < samples/coffee.bmp > \"%s\"", argv[1], chains[c], out);
        if (system(command) != 0 || !(expected[c] = read_whole(out, &expected_size[c]))) {
            fprintf(stderr, "the tool failed: %s\n", command);
            return 1;
        }
    }

    for (c = 0; c < CHAINS; ++c)
        for (k = 0; k < COPIES; ++k) {
            jobs[c][k].chain = chains[c];
            jobs[c][k].expected = expected[c];
            jobs[c][k].expected_size = expected_size[c];
        }
    failures += check_thread_count();
    /* The automatic count, then each operation on its calling thread alone, then a few threads each. */
    failures += run_all(jobs, threads, 0);
    failures += run_all(jobs, threads, 1);
    failures += run_all(jobs, threads, 3);
    /* Every run_all has joined its threads by now, so no job still reads these buffers. */
    for (c = 0; c < CHAINS; ++c) free(expected[c]);

    failures += check_errors();
    /* img_destroy has run since the last failure in check_errors, and must not have cleared the
       error. */
    if (img_last_error() == IMG_OK) {
        fprintf(stderr, "img_last_error forgot the last failure\n");
        failures++;
    }
    printf("%lu chains on %d threads each, at thread counts automatic, 1 and 3: %s\n", (unsigned long)CHAINS, COPIES, failures ? "FAILED" : "same bytes as the tool");
    return failures ? 1 : 0;
}
