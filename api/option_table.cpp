// One row per option word: its word count, how its values convert, and the
// operation it calls. A new option is one new row here.
#include "api/options.h"

#include <cstring>

#include "api/picture_file.h"
#include "filters/stages.h"
#include "resample/stages.h"
#include "image/error.hpp"
#include "image/operations.hpp"
#include "image/options.hpp"

namespace img::api {

const OptionRow optionTable[] = {
    {"-help", "", 1, Check::None, nullptr, true, "", "print the usage text", Role::Front},
    {"-brightness", "<factor>", 2, Check::Count, [](Context& c, const Values& v) { brightness(c.image(), v.real(0)); }, true, "r", "scale every colour component by the factor", Role::Operation,
     [](const Values& v) { return brightnessStage(v.real(0)); }},
    {"-contrast", "<factor>", 2, Check::Count, [](Context& c, const Values& v) { contrast(c.image(), v.real(0)); }, true, "r", "move every colour component away from the mean luminance by the factor", Role::Operation},
    {"-saturation", "<factor>", 2, Check::Count, [](Context& c, const Values& v) { saturation(c.image(), v.real(0)); }, true, "r", "move every colour component away from its pixel's luminance by the factor", Role::Operation,
     [](const Values& v) { return saturationStage(v.real(0)); }},
    {"-gamma", "<gamma>", 2, Check::Count, [](Context& c, const Values& v) { gamma(c.image(), v.real(0)); }, true, "r", "apply the gamma curve to every colour component", Role::Operation,
     [](const Values& v) { return gammaStage(v.real(0)); }},
    {"-crop", "<x> <y> <width> <height>", 5, Check::Count,
     [](Context& c, const Values& v) {
         c.replace(crop(c.image(), v.integer(0), v.integer(1), v.integer(2), v.integer(3)));
     }, true, "iiii", "keep the rectangle at x, y of width x height", Role::Operation,
     [](const Values& v) { return cropStage(v.integer(0), v.integer(1), v.integer(2), v.integer(3)); }},
    {"-quantize", "<nbits>", 2, Check::Count, [](Context& c, const Values& v) { quantize(c.image(), v.integer(0)); }, true, "i", "keep nbits bits of every component", Role::Operation,
     [](const Values& v) { return quantizeStage(v.integer(0)); }},
    {"-randomDither", "<nbits>", 2, Check::Count, [](Context& c, const Values& v) { randomDither(c.image(), v.integer(0)); }, true, "i", "quantize to nbits bits with random noise", Role::Operation,
     [](const Values& v) { return randomDitherStage(v.integer(0)); }},
    {"-FloydSteinbergDither", "<nbits>", 2, Check::Count,
     [](Context& c, const Values& v) { floydSteinbergDither(c.image(), v.integer(0)); }, true, "i", "quantize to nbits bits with Floyd-Steinberg error diffusion", Role::Operation},
    {"-blur", "<maskSize>", 2, Check::Count, [](Context& c, const Values& v) { blur(c.image(), v.integer(0)); }, true, "i", "Gaussian blur with a mask of maskSize x maskSize", Role::Operation,
     [](const Values& v) { return blurStage(v.integer(0)); }},
    {"-sharpen", "", 1, Check::None, [](Context& c, const Values&) { sharpen(c.image()); }, true, "", "sharpen with a 3 x 3 mask", Role::Operation,
     [](const Values&) { return sharpenStage(); }},
    {"-edgeDetect", "<threshold>", 2, Check::Count,
     [](Context& c, const Values& v) { edgeDetect(c.image(), v.integer(0)); }, true, "i", "Sobel edges above the threshold, white on black", Role::Operation,
     [](const Values& v) { return edgeDetectStage(v.integer(0)); }},
    {"-size", "<sx> <sy>", 3, Check::Count,
     [](Context& c, const Values& v) { c.replace(resize(c.image(), v.integer(0), v.integer(1))); }, true, "ii", "resize to sx x sy with the sampling method", Role::Operation},
    {"-thumbnail", "<width> <height>", 3, Check::Count,
     [](Context& c, const Values& v) { c.replace(thumbnail(c.image(), v.integer(0), v.integer(1))); }, false, "ii", "shrink to fit within width x height, keeping the aspect ratio", Role::Operation},
    {"-shift", "<tx> <ty>", 3, Check::Count, [](Context& c, const Values& v) { shift(c.image(), v.real(0), v.real(1)); }, true, "rr", "move the picture by tx, ty with the sampling method", Role::Operation},
    {"-fun", "", 1, Check::None, [](Context& c, const Values&) { fun(c.image()); }, true, "", "the swirl of the fun filter", Role::Operation},
    {"-composite", "<bottomMaskFileName> <topImageFileName> <topMaskFileName>", 4, Check::Count,
     [](Context& c, const Values& v) { compositeFiles(c.image(), v.word(0), v.word(1), v.word(2)); }, true, "fff", "composite a top picture over the current one through two masks", Role::Operation},
    {"-morph", "<dstImageFileName> <correspondencesFileName> <t>", 4, Check::Count,
     [](Context& c, const Values& v) { c.replace(morphFiles(c.image(), v.word(0), v.word(1), v.real(2))); }, true, "ffr", "morph toward a destination picture along line correspondences, at t", Role::Operation},
    {"-sampling", "<method no>", 2, Check::ReadThenCount,
     [](Context& c, const Values& v) { setSamplingMethod(c.image(), v.integer(0)); }, true, "i", "choose the sampling method: 0 point, 1 bilinear, 2 Gaussian", Role::Setting,
     [](const Values& v) { return samplingStage(v.integer(0)); }},
    // Files and formats, kept out of the usage text; applyOptions checks their values first.
    {"-i", "<file>", 2, Check::Setting,
     [](Context& c, const Values& v) {
         ChainFiles& files = c.files();
         ImagePtr written = c.outputs().read(v.word(0), files.picture, files.nextRead);
         c.replace(written ? std::move(written) : readPicture(v.word(0), files.picture, files.nextRead));
     },
     false, "f", "read the picture from a file", Role::Reads},
    {"-o", "<file>", 2, Check::Count,
     [](Context& c, const Values& v) { c.outputs().add(c.image(), v.word(0), c.files().picture); }, false, "f", "write the current picture to a file, its format named by the extension", Role::Writes},
    {"-format", "<name>", 2, Check::Setting, [](Context& c, const Values& v) { c.files().outputFormat = v.word(0); },
     false, "n", "the format of the picture written to standard output", Role::Setting},
    {"-quality", "<q>", 2, Check::Setting,
     [](Context& c, const Values& v) { c.files().picture.quality = v.integer(0); }, false, "i", "the quality of lossy writes, 1..100 (100: lossless WebP)", Role::Setting},
};

Image& Context::image() {
    if (!current_) {
        if (!input_) throw UsageError("no picture to apply the options to");
        current_ = input_();
    }
    return *current_;
}

const int optionTableSize = sizeof optionTable / sizeof optionTable[0];

const OptionRow* findOption(const char* word) {
    for (const OptionRow& row : optionTable)
        if (std::strcmp(row.word, word) == 0) return &row;
    return nullptr;
}

}  // namespace img::api
