// Every format's failure tells its kind of fault through the C API: an
// empty file, a file cut short and a damaged one, from memory and from a
// file (whose name then leads the message), and a picture it cannot hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "image/image.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The first byte of what a reader must make sense of before any pixel:
// most formats' header past the signature; JPEG's frame header, TIFF's first
// directory entry (a directory past the end would be a file cut short).
std::size_t header(std::size_t at, const std::vector<std::uint8_t>&) { return at; }
std::size_t jpegFrame(std::size_t, const std::vector<std::uint8_t>& file) {
    for (std::size_t i = 2; i + 1 < file.size(); ++i)
        if (file[i] == 0xff && file[i + 1] == 0xc0) return i + 4;
    return 2;
}
std::size_t tiffDirectory(std::size_t, const std::vector<std::uint8_t>& file) {
    const bool little = file[0] == 'I';
    std::size_t at = 0;
    for (int k = 0; k < 4; ++k) at |= std::size_t{file[little ? 4 + k : 7 - k]} << (8 * k);
    return at + 2;
}

struct Case {
    const char* format;
    const char* extension;
    std::size_t at;
    // Where 8 bytes of 0xff go.
    std::size_t (*damageAt)(std::size_t at, const std::vector<std::uint8_t>& file);
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.format; }

const Case cases[] = {
    {"bmp", ".bmp", 14, header}, {"png", ".png", 16, header},   {"jpeg", ".jpg", 0, jpegFrame},
    {"webp", ".webp", 12, header}, {"tiff", ".tif", 0, tiffDirectory}, {"gif", ".gif", 6, header},
    {"pnm", ".ppm", 3, header},  {"heic", ".heic", 40, header}, {"avif", ".avif", 40, header},
    {"jxl", ".jxl", 2, header},
};

bool builtIn(const std::string& format) {
    return (" " + std::string(img_formats()) + " ").find(" " + format + " ") != std::string::npos;
}

// A picture with detail enough that every format's file has a body to cut.
Bytes fileOf(const char* format) {
    const std::int32_t width = 48, height = 32;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    img_image* image = nullptr;
    EXPECT_EQ(img_from_rgba(rgba.data(), width, height, width * 4, &image), IMG_OK);
    void* data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(img_write_memory(image, format, nullptr, &data, &size), IMG_OK) << img_last_error_message();
    img_destroy(image);
    Bytes out(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    img_free(data);
    return out;
}

struct Told {
    img_status status;
    img_fault fault;
    std::string message;
};

Told readMemory(const Bytes& bytes) {
    img_image* image = nullptr;
    const img_status status = img_read_memory(bytes.data(), bytes.size(), &image);
    img_destroy(image);
    return {status, img_last_fault(), status == IMG_OK ? "" : img_last_error_message()};
}

Told readFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    img_image* image = nullptr;
    const img_status status = img_read_file(path.c_str(), &image);
    img_destroy(image);
    return {status, img_last_fault(), status == IMG_OK ? "" : img_last_error_message()};
}

class CodecFaults : public ::testing::TestWithParam<Case> {};

TEST_P(CodecFaults, TellTheirKind) {
    const Case& c = GetParam();
    if (!builtIn(c.format)) GTEST_SKIP() << "this build has no " << c.format << " library";
    const Bytes whole = fileOf(c.format);
    ASSERT_GT(whole.size(), 64u);
    ASSERT_EQ(readMemory(whole).status, IMG_OK);

    // Cut in its headers, in the middle of its data, near its end.
    const auto cutAt = [&](std::size_t size) { return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)); };
    const Bytes early = cutAt(24), cut = cutAt(whole.size() / 2), late = cutAt(whole.size() * 7 / 8);
    Bytes damaged = whole;
    const std::size_t at = c.damageAt(c.at, whole);
    ASSERT_LT(at + 8, whole.size());
    for (std::size_t i = at; i < at + 8; ++i) damaged[i] = 0xff;

    struct Fault {
        const char* what;
        const Bytes& bytes;
        img_fault fault;
    };
    const Fault faults[] = {
        {"empty", {}, IMG_FAULT_EMPTY},
        {"cut-in-headers", early, IMG_FAULT_TRUNCATED},
        {"truncated", cut, IMG_FAULT_TRUNCATED},
        {"cut-near-end", late, IMG_FAULT_TRUNCATED},
        {"damaged", damaged, IMG_FAULT_INVALID},
    };
    const std::string folder = img::test::makeTempDir();
    for (const Fault& f : faults) {
        const Told memory = readMemory(f.bytes);
        EXPECT_EQ(memory.status, IMG_ERROR_INPUT) << f.what << ": " << memory.message;
        EXPECT_EQ(memory.fault, f.fault) << f.what << ": " << memory.message;
        const std::string path = folder + "/" + f.what + c.extension;
        const Told file = readFile(path, f.bytes);
        EXPECT_EQ(file.status, IMG_ERROR_INPUT) << f.what;
        EXPECT_EQ(file.fault, f.fault) << f.what << ": " << file.message;
        // The file's name leads the reader's own message, once.
        EXPECT_EQ(file.message, path + ": " + memory.message) << f.what;
    }
    // A later failure of another kind leaves no fault behind.
    img_image* image = nullptr;
    EXPECT_EQ(img_read_memory(nullptr, 4, &image), IMG_ERROR_ARGUMENT);
    EXPECT_EQ(img_last_fault(), IMG_FAULT_NONE);
}

// A picture the format cannot hold is the writer's refusal.
TEST_P(CodecFaults, WritesTellARefusal) {
    const Case& c = GetParam();
    if (!builtIn(c.format)) GTEST_SKIP() << "this build has no " << c.format << " library";
    const std::string format = c.format;
    if (format == "bmp" || format == "pnm") GTEST_SKIP() << format << " holds a picture of no pixels";
    const std::uint8_t pixel[4] = {};
    img_image* image = nullptr;
    ASSERT_EQ(img_from_rgba(pixel, 0, 3, 0, &image), IMG_OK);
    void* data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(img_write_memory(image, c.format, nullptr, &data, &size), IMG_ERROR_OUTPUT);
    EXPECT_EQ(img_last_fault(), IMG_FAULT_REFUSED) << img_last_error_message();
    img_destroy(image);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, CodecFaults, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.format); });

}  // namespace
