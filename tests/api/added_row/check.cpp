// A build of the table with one row more (row.h): the row reaches the
// tool's usage text and runner, the C API's listing and img_apply (which
// Python and the page read at run time), and every list option_files
// writes (the completion, the page, the README, the manual page, the C
// header and functions, the API docs), with nothing else written for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "image/image.h"
#include "image/operations.hpp"
#include "image/options.hpp"

namespace fs = std::filesystem;

namespace {

std::string text(const fs::path& path) {
    // Binary mode keeps line endings as they are, since some searched snippets contain "\n". A
    // file that cannot be opened yields an empty string, so the search in it fails.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

TEST(AddedRow, ReachesTheToolAndTheCApi) {
    // The newlines on both sides require the option to fill a whole line of the usage text.
    EXPECT_NE(img::usageText().find("\n-addedRow <steps>\n"), std::string::npos);

    // The row is looked up by its word, so its position in the table does not matter. If it is
    // absent, index stays -1 and the assertion stops the test before it is used.
    int index = -1;
    for (int i = 0; i < img_option_count(); ++i)
        if (std::string(img_option_at(i)->word) == "-addedRow") index = i;
    ASSERT_GE(index, 0);
    const img_option* row = img_option_at(index);
    EXPECT_STREQ(row->values, "<steps>");
    EXPECT_STREQ(row->kinds, "i");
    EXPECT_EQ(row->role, IMG_ROLE_OPERATION);
    EXPECT_STREQ(img_option_value_at(index, 0)->name, "steps");

    // img_apply runs it as the operation it calls.
    img_image* applied = nullptr;
    ASSERT_EQ(img_new(5, 3, &applied), IMG_OK);
    // Since 37 is odd, the 60 bytes are all different modulo 256, alpha included, so swapped or
    // skipped components would show.
    for (int i = 0; i < 15 * 4; ++i) img_pixels(applied)[i] = static_cast<uint8_t>(i * 37);
    img::Image called(5, 3);
    // Both images start from the same 5 * 3 * 4 = 60 bytes; one goes through img_apply, the other
    // straight to quantize with the same argument.
    std::copy(img_pixels(applied), img_pixels(applied) + 60, reinterpret_cast<uint8_t*>(called.pixels));
    const char* words[] = {"-addedRow", "2"};
    ASSERT_EQ(img_apply(&applied, 2, words), IMG_OK) << img_last_error_message();
    img::quantize(called, 2);
    // The explicit length matters: the pixels contain zero bytes, which would end a C string
    // early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(img_pixels(applied)), 60),
              std::string(reinterpret_cast<const char*>(called.pixels), 60));
    img_destroy(applied);
}

TEST(AddedRow, ReachesEveryWrittenList) {
    const fs::path tree = fs::path(ADDED_ROW_WORK) / "tree";
    // Leftovers of an earlier run must go, because copy_file fails on an existing target. Working
    // on copies leaves the source tree unchanged.
    fs::remove_all(tree);
    const char* files[] = {"completion/image.bash", "web/options.js", "README.md", "doc/image.1", "doc/python.md",
                           "doc/c-api.md", "doc/cpp-api.md", "include/image/image.h",
                           "include/image/operations.hpp", "include/image/picture.hpp", "python/imagecore/_image.py"};
    for (const char* file : files) {
        fs::create_directories((tree / file).parent_path());
        fs::copy_file(fs::path(SOURCE_TREE) / file, tree / file);
    }
    // Only the directory is made: api/c_operations_table.cpp is not among the copies, so finding
    // it below shows that the command wrote it.
    fs::create_directories(tree / "api");
    const std::string command = std::string("\"") + OPTION_FILES + "\" update \"" + tree.string() + "\" > \"" +
                                (tree / "log").string() + "\" 2>&1";
    // The command's output goes to the log, which is printed if it fails.
    ASSERT_EQ(std::system(command.c_str()), 0) << text(tree / "log");
    // Each snippet shows the row in that file's own form, such as added_row in Python and
    // img_added_row in C.
    const struct {
        const char* file;
        const char* shows;
    } lists[] = {
        {"completion/image.bash", "[-addedRow]=\"steps\""},
        {"web/options.js", "{ name: '-addedRow', values: [{ name: 'steps', kind: 'int', start: '2' }]"},
        {"README.md", "| `-addedRow <steps>` | `atoi` | quantizes each colour component"},
        {"doc/image.1", ".BI \\-addedRow \" steps\"\nQuantizes each colour component"},
        {"doc/python.md", "| `added_row(steps)` | `-addedRow <steps>` |"},
        {"doc/c-api.md", "| `img_added_row(image, steps)` | `-addedRow <steps>` |"},
        {"doc/cpp-api.md", "| `quantize(image, steps)` | `-addedRow <steps>` | in place (`Image&`) |"},
        {"include/image/image.h", "IMG_API img_status img_added_row(img_image *image, int32_t steps);"},
        {"api/c_operations_table.cpp", "img_status img_added_row(img_image* image, int32_t steps) {"},
        {"python/imagecore/_image.py", "        def added_row(self, steps: int) -> Image: ...\n"},
    };
    // A non-fatal check, so one run reports every list that lacks the row.
    for (const auto& list : lists) EXPECT_NE(text(tree / list.file).find(list.shows), std::string::npos) << list.file;
}
