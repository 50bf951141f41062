// Every row of the option table against the operation it stands for: its
// word count, how its values convert (atoi and atof, as the tool always
// did), and that applying the words is the same as the direct call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "api/options.h"
#include "codec/registry.h"
#include "core/picture_store.h"
#include "cli/temp_files.h"
#include "core/parallel.h"
#include "image/error.hpp"
#include "image/image.h"
#include "image/io.hpp"
#include "image/operations.hpp"
#include "resample/halve.h"
#include "image/options.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// Runs the option table's words through applyOptions and compares each result with the direct C++
// call, then checks the texts and the C listing built on the same table. Pictures come from fixed
// seeds, so an expected picture can be made again instead of being kept. Settings that last for a
// chain, threads and memory, are observed from the input callback, which applyOptions calls when
// it is given no picture. Tests that set environment variables unset them through a local guard.
class OptionTable : public TempFiles {};

// One option as the test knows it: the words to apply and, in direct, the call they must equal.
// direct takes the pointer by reference because some operations return a new picture that has to
// replace the old one, while others work in place.
struct Row {
    std::string word;
    std::string usage;                // the values as the usage text names them
    std::vector<std::string> values;  // chosen so that a wrong conversion shows
    std::function<void(ImagePtr&)> direct;
};

// The sizes are compared first, which also keeps the loop inside both pixel arrays. The sampling
// method is not part of this comparison, so callers that care about it check it themselves.
bool samePixels(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (std::int32_t i = 0; i < a.pixelCount; ++i)
        if (!(a.pixels[i] == b.pixels[i])) return false;
    return true;
}

}  // namespace

TEST_F(OptionTable, EveryRowCallsItsOperationWithConvertedValues) {
    const Image mask = randomImage(12, 8, 3);
    const Image top = randomImage(7, 8, 4, true);
    const std::string maskFile = file("mask.bmp", encodeBmp(mask));
    const std::string topFile = file("top.bmp", encodeBmp(top));
    // One pair of lines: the leading 1 is the count, then come (1,1)-(5,2) and (2,1)-(6,3), the
    // same numbers as from and to in the -morph row.
    const std::string lines = file("lines.txt", "1\n1 1 5 2  2 1 6 3\n");

    // Values carry fractions and trailing letters on purpose. For -crop, "1" "2.9" "3x" "2" must
    // arrive as 1, 2, 3, 2: rounding would turn 2.9 into 3, and a strict parser would refuse 3x.
    // The -composite and -morph rows capture the pictures above by reference, so those must live
    // as long as this list.
    const std::vector<Row> rows = {
        {"-brightness", "<factor>", {"1.5x"}, [](ImagePtr& p) { brightness(*p, 1.5); }},
        {"-contrast", "<factor>", {"0.25"}, [](ImagePtr& p) { contrast(*p, 0.25); }},
        {"-saturation", "<factor>", {"2.5"}, [](ImagePtr& p) { saturation(*p, 2.5); }},
        {"-gamma", "<gamma>", {"2.2"}, [](ImagePtr& p) { gamma(*p, 2.2); }},
        {"-crop", "<x> <y> <width> <height>", {"1", "2.9", "3x", "2"}, [](ImagePtr& p) { p = crop(*p, 1, 2, 3, 2); }},
        {"-quantize", "<nbits>", {"3.9"}, [](ImagePtr& p) { quantize(*p, 3); }},
        {"-randomDither", "<nbits>", {"2"}, [](ImagePtr& p) { randomDither(*p, 2); }},
        {"-FloydSteinbergDither", "<nbits>", {"1"}, [](ImagePtr& p) { floydSteinbergDither(*p, 1); }},
        {"-blur", "<maskSize>", {"3.5"}, [](ImagePtr& p) { blur(*p, 3); }},
        {"-sharpen", "", {}, [](ImagePtr& p) { sharpen(*p); }},
        {"-edgeDetect", "<threshold>", {"60"}, [](ImagePtr& p) { edgeDetect(*p, 60); }},
        {"-size", "<sx> <sy>", {"13", "4.7"}, [](ImagePtr& p) { p = resize(*p, 13, 4); }},
        {"-thumbnail", "<width> <height>", {"4", "3.5"}, [](ImagePtr& p) { p = thumbnail(*p, 4, 3); }},
        {"-shift", "<tx> <ty>", {"0.5", "-1.25"}, [](ImagePtr& p) { shift(*p, 0.5, -1.25); }},
        {"-fun", "", {}, [](ImagePtr& p) { fun(*p); }},
        {"-composite", "<bottomMaskFileName> <topImageFileName> <topMaskFileName>", {maskFile, topFile, maskFile},
         [&](ImagePtr& p) {
             // alphaFromMask writes into its picture, so the constant top is copied first. One
             // mask serves both pictures because the words name maskFile twice.
             Image over = top;
             alphaFromMask(*p, mask);
             alphaFromMask(over, mask);
             composite(*p, over, *p);
         }},
        {"-morph", "<dstImageFileName> <correspondencesFileName> <t>", {topFile, lines, "0.5"},
         [&](ImagePtr& p) {
             const LineSegment from{{1, 1}, {5, 2}}, to{{2, 1}, {6, 3}};
             p = morph(*p, top, 1, &from, &to, 0.5);
         }},
        {"-sampling", "<method no>", {"2.8"}, [](ImagePtr& p) { setSamplingMethod(*p, 2); }},
        {"-thumbnail", "<width> <height>", {"6", "4.5"}, [](ImagePtr& p) { p = thumbnail(*p, 6, 4); }},
        {"-scale", "<factor>", {"0.45"}, [](ImagePtr& p) { p = scale(*p, 0.45); }},
        {"-cover", "<width> <height>", {"4", "5.5"}, [](ImagePtr& p) { p = cover(*p, 4, 5); }},
        {"-pad", "<width> <height> <r> <g> <b> <a>", {"12", "12", "1", "2.5", "3", "255"},
         [](ImagePtr& p) { p = pad(*p, 12, 12, Pixel{1, 2, 3, 255}); }},
        {"-rotate", "<degrees>", {"30.5"}, [](ImagePtr& p) { p = rotate(*p, 30.5); }},
        {"-flip", "", {}, [](ImagePtr& p) { flip(*p); }},
        {"-flop", "", {}, [](ImagePtr& p) { flop(*p); }},
        {"-negate", "", {}, [](ImagePtr& p) { negate(*p); }},
        {"-grayscale", "", {}, [](ImagePtr& p) { grayscale(*p); }},
        {"-canny", "<low> <high>", {"10", "30.5"}, [](ImagePtr& p) { canny(*p, 10, 30); }},
        {"-thin", "", {}, [](ImagePtr& p) { thin(*p); }},
        {"-halve", "<n>", {"2.5"}, [](ImagePtr& p) { p = halve(*p, 2); }},
    };

    // The file rows have their own tests (tests/cli/files_test.cpp), and so
    // have -add, -append and -montage (tests/compose/), -bmp-depth
    // (tests/codec/bmp/write_indexed_test.cpp), and so
    // have -strip, -info (tests/cli/metadata_test.cpp), -profile
    // (tests/filters/profile_test.cpp), -frame (tests/cli/frames_test.cpp)
    // and -threads and -memory (below), and the pyramid's rows (tests/tiles/).
    std::set<std::string> tested{"-help", "-version", "-i", "-add", "-append", "-montage", "-bmp-depth", "-o", "-format", "-quality", "-strip", "-info", "-profile", "-frame", "-threads",
                                 "-memory", "-tiles", "-tile-size", "-tile-overlap", "-tile-format", "-tile-part"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        // Added to the words listed as tested elsewhere; the sum is compared with the whole table
        // at the end. The set takes the second -thumbnail row without harm.
        tested.insert(row.word);
        const api::OptionRow* entry = api::findOption(row.word.c_str());
        ASSERT_NE(entry, nullptr);
        // words() counts the option itself as well, so -crop with its four values gives 5.
        EXPECT_EQ(entry->words(), 1 + static_cast<int>(row.values.size()));
        EXPECT_EQ(entry->usage(), row.usage);

        std::vector<const char*> words{row.word.c_str()};
        for (const std::string& v : row.values) words.push_back(v.c_str());
        ImagePtr applied = std::make_unique<Image>(randomImage(10, 7, 1));
        // Both pictures start with method 1 and the -sampling row asks for 2, so comparing the
        // methods afterwards shows whether the word took effect.
        setSamplingMethod(*applied, 1);
        ImagePtr called = std::make_unique<Image>(*applied);
        setSamplingMethod(*called, 1);
        // The generator is seeded alike before each of the two runs, so an operation that draws
        // from std::rand, as a random dither may, sees the same numbers both times.
        std::srand(5);
        applyOptions(applied, static_cast<int>(words.size()), words.data());
        std::srand(5);
        row.direct(called);
        EXPECT_TRUE(samePixels(*applied, *called));
        EXPECT_EQ(applied->samplingMethod, called->samplingMethod);

        // One value short: refused before anything is done.
        if (!row.values.empty()) {
            ImagePtr untouched = std::make_unique<Image>(randomImage(10, 7, 1));
            // The last value is held back by passing a smaller count: -crop gets 4 words instead
            // of 5. The picture is then compared with a fresh one from the same seed.
            EXPECT_THROW(applyOptions(untouched, static_cast<int>(words.size()) - 1, words.data()), TooFewArguments);
            EXPECT_TRUE(samePixels(*untouched, randomImage(10, 7, 1)));
        }
    }

    // The table has no row this test does not know, and -help is its first.
    std::set<std::string> inTable;
    for (int i = 0; i < api::optionTableSize; ++i) inTable.insert(api::optionTable[i].word);
    // Comparing whole sets catches both directions: a row added to the table without a test, and a
    // tested word that the table no longer has.
    EXPECT_EQ(inTable, tested);
    EXPECT_STREQ(api::optionTable[0].word, "-help");
}

// The descriptions that name formats name the codec registry's: -o's
// extensions (a format's own joined by "/"), -quality's formats and those it
// makes lossless at 100, in the registry's order.
TEST(OptionText, FormatsAreTheRegistrys) {
    // Builds the three lists from the registry in one walk, then looks for each in the description
    // of its option. A codec added to the registry thus fails here until the descriptions name it.
    std::string extensions, lossy, lossless;
    std::vector<std::string> full;
    for (const codec::Codec* c = codec::codecsBegin(); c != codec::codecsEnd(); ++c) {
        std::string own = c->extensions;
        // A codec keeps its extensions in one string parted by spaces. "a b" becomes "a/b", which
        // leaves the space free to part one format from the next.
        std::replace(own.begin(), own.end(), ' ', '/');
        extensions += (extensions.empty() ? "" : " ") + own;
        if (codec::takesQuality(c->format)) lossy += (lossy.empty() ? "" : ", ") + codec::documentName(c->format);
        if (codec::losslessAtFullQuality(c->format)) full.push_back(codec::documentName(c->format));
    }
    // Joins the names as a sentence does: A, B and C for three, A and B for two, and a single name
    // alone. It needs the full count to know the last one, which is why the names were collected
    // first.
    for (std::size_t i = 0; i < full.size(); ++i)
        lossless += (i == 0 ? "" : i + 1 == full.size() ? " and " : ", ") + full[i];
    // The brackets belong to the searched text, so a list with one name too many at either end
    // does not match.
    const struct {
        const char* word;
        std::string names;
    } cases[] = {
        {"-o", "(" + extensions + ")"},
        {"-quality", "(" + lossy + ")"},
        {"-quality", "100 with " + lossless + " is lossless"},
    };
    for (const auto& c : cases) {
        const api::OptionRow* row = nullptr;
        for (int i = 0; i < api::optionTableSize; ++i)
            if (std::string(api::optionTable[i].word) == c.word) row = &api::optionTable[i];
        ASSERT_NE(row, nullptr) << c.word;
        EXPECT_NE(std::string(row->description).find(c.names), std::string::npos)
            << c.word << ": " << row->description << "\nnames not " << c.names;
    }
}

// -help and -version win wherever they stand, even as a value, -help over
// -version, before any word runs.
TEST(ApplyOptions, FrontWordsWinOverTheChain) {
    struct Case {
        std::vector<const char*> words;
        bool help, version;
    };
    const std::vector<Case> cases = {
        {{"-blur", "3", "-help"}, true, false},
        {{"-version", "-help"}, true, false},
        {{"-crop", "-version", "1", "2", "3"}, false, true},
        {{"-nonsense", "-version"}, false, true},
        {{"-blur", "3"}, false, false},
    };
    for (const Case& c : cases) {
        ImagePtr image = std::make_unique<Image>(randomImage(4, 3, 1));
        const int count = static_cast<int>(c.words.size());
        try {
            // Returning normally means that neither word was found, so the next line fails if the
            // case expected one. The text to print travels in the exception's what().
            checkFrontWords(count, c.words.data());
            EXPECT_FALSE(c.help || c.version) << c.words[0];
        } catch (const HelpRequested& e) {
            EXPECT_TRUE(c.help) << c.words[0];
            EXPECT_EQ(e.what(), usageText());
        } catch (const VersionRequested& e) {
            EXPECT_TRUE(c.version) << c.words[0];
            EXPECT_EQ(e.what(), std::string("image ") + version() + "\nformats: " + formats() + "\n");
        }
        if (c.help || c.version) {
            // applyOptions must stop at the same words, in a way that a handler for UsageError
            // catches. The unchanged picture shows that -blur 3, though it stands before -help,
            // was not run.
            EXPECT_THROW(applyOptions(image, count, c.words.data()), UsageError);
            EXPECT_TRUE(samePixels(*image, randomImage(4, 3, 1)));
        }
    }
}

TEST(ApplyOptions, NeedsAPictureOrAnInput) {
    ImagePtr none;
    const char* words[] = {"-fun"};
    EXPECT_THROW(applyOptions(none, 1, words), UsageError);
    int asked = 0;
    // With a null picture the callback supplies one, and none then holds it. The callback must run
    // exactly once, and the 4 pixels below are those of its 2 x 2 picture.
    applyOptions(none, 1, words, [&] {
        ++asked;
        return std::make_unique<Image>(2, 2);
    });
    EXPECT_EQ(asked, 1);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->pixelCount, 4);
}

// -threads holds for the whole chain wherever it stands, the picture's read
// included; a count out of range is refused before anything is read, and
// IMAGE_THREADS outranks it. Malformed words are heard of.
// -memory holds for the whole chain, from wherever it stands, and only there;
// IMAGE_MEMORY outranks it.
TEST(ApplyOptions, MemoryHoldsForTheWholeChain) {
    // Unsets the variable when the test is left by any path, a failed ASSERT included, so that the
    // tests after it do not inherit the budget.
    struct Reset {
        ~Reset() { unsetEnvironment("IMAGE_MEMORY"); }
    } reset;
    // The picture is left null so that applyOptions has to call the input, and the callback notes
    // the budget in force at that moment, which is when a real picture would be read.
    auto budgetSeen = [&](std::vector<const char*> words) {
        std::int64_t seen = 0;
        ImagePtr image;
        applyOptions(image, static_cast<int>(words.size()), words.data(), [&] {
            seen = memoryBudget();
            return std::make_unique<Image>(randomImage(9, 5, 2));
        });
        return seen;
    };
    // -memory stands last here, yet the read already sees 1000: the setting is taken from the
    // chain before any word runs.
    EXPECT_EQ(budgetSeen({"-fun", "-memory", "1000"}), 1000);
    EXPECT_EQ(budgetSeen({"-memory", "0", "-fun"}), defaultMemoryBudget);
    // Outside a chain the default is back, so the 1000 did not outlive its call.
    EXPECT_EQ(memoryBudget(), defaultMemoryBudget);
    // Stricter than -threads, which reads "4x" as 4 with a warning: "1e9" is refused outright and
    // not taken as 1.
    for (const char* bad : {"-1", "1e9", "lots"}) {
        const std::vector<const char*> words{"-memory", bad, "-fun"};
        ImagePtr image = std::make_unique<Image>(randomImage(3, 3, 1));
        try {
            applyOptions(image, 3, words.data());
            ADD_FAILURE() << bad;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("memory budget ") + bad + " is not a byte count (a whole number, 0 for the default)");
        }
    }
    ASSERT_TRUE(setEnvironment("IMAGE_MEMORY", "5000"));
    EXPECT_EQ(budgetSeen({"-memory", "1000", "-fun"}), 5000);
}

TEST(ApplyOptions, ThreadsHoldForTheWholeChain) {
    struct Reset {
        ~Reset() { unsetEnvironment("IMAGE_THREADS"); }
    } reset;
    std::vector<std::string> heard;
    const std::function<void(const std::string&)> warn = [&](const std::string& m) { heard.push_back(m); };
    // Gives two counts: the one seen while the input is read and the one left after the chain. {3,
    // automatic} therefore means that -threads 3 held during the chain and was undone afterwards.
    auto countsSeen = [&](std::vector<const char*> words) {
        std::vector<int> seen;
        ImagePtr image;
        const std::function<ImagePtr()> input = [&] {
            seen.push_back(threadCount());
            return std::make_unique<Image>(randomImage(9, 5, 2));
        };
        applyOptions(image, static_cast<int>(words.size()), words.data(), input, warn);
        seen.push_back(threadCount());
        return seen;
    };
    // Taken before this test sets IMAGE_THREADS, as that variable changes what threadCount returns
    // even outside a chain.
    const int automatic = threadCount();
    EXPECT_EQ(countsSeen({"-fun", "-threads", "3"}), (std::vector<int>{3, automatic}));
    EXPECT_EQ(countsSeen({"-threads", "0", "-fun"}), (std::vector<int>{automatic, automatic}));
    EXPECT_TRUE(heard.empty());
    // The values just outside the accepted 0..1024 at either end.
    for (const char* bad : {"-1", "1025"}) EXPECT_THROW(countsSeen({"-threads", bad, "-fun"}), Error) << bad;

    ASSERT_TRUE(setEnvironment("IMAGE_THREADS", "2"));
    // The variable gives 2 both times: it outranks -threads 5 within the chain and still holds
    // once the chain is over.
    EXPECT_EQ(countsSeen({"-threads", "5", "-fun"}), (std::vector<int>{2, 2}));
    ASSERT_TRUE(setEnvironment("IMAGE_THREADS", "two"));
    // "two" is ignored, so the option counts again: "4x" is read as 4 and the automatic count
    // returns afterwards.
    EXPECT_EQ(countsSeen({"-threads", "4x", "-fun"}), (std::vector<int>{4, automatic}));
    // heard gathers the warnings of all the runs above, so this exact list also proves that the
    // valid settings and the two refused counts warned of nothing, and that each malformed word
    // was reported once.
    EXPECT_EQ(heard, (std::vector<std::string>{"IMAGE_THREADS \"two\" is not a thread count (0..1024); ignored",
                                               "-threads: \"4x\" is not a whole number; read as 4"}));
}

// The C listing is the table itself: the usage text rebuilt from it is the
// tool's, and an index outside is refused.
TEST(OptionListing, CListsEveryRowInOrder) {
    ASSERT_EQ(img_option_count(), api::optionTableSize);
    std::string usage = "Usage: image [-option [arg ...] ...]\n";
    for (int i = 0; i < img_option_count(); ++i) {
        const img_option* row = img_option_at(i);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->word, api::optionTable[i].word);
        // kinds holds one character for each value, so its length must be the value count.
        EXPECT_EQ(row->value_count, static_cast<int>(std::string(row->kinds).size()));
        // Rows not marked in_usage are left out, and the space is added only when there are
        // values, since an option without any ends right after its word.
        if (row->in_usage) usage += std::string(row->word) + (*row->values ? std::string(" ") + row->values : "") + "\n";
    }
    EXPECT_EQ(usage, usageText());
    EXPECT_EQ(img_option_at(0)->role, IMG_ROLE_FRONT);
    EXPECT_EQ(api::findOption("-i")->role, api::Role::Reads);
    // One below the first index and one past the last.
    for (const int outside : {-1, img_option_count()}) {
        EXPECT_EQ(img_option_at(outside), nullptr);
        EXPECT_EQ(img_last_error(), IMG_ERROR_ARGUMENT);
    }
}

// Each value as its row declares it: the usage text's names come from the
// names, and a range is what the row refuses outside.
TEST(OptionListing, CListsEveryValue) {
    for (int i = 0; i < img_option_count(); ++i) {
        const img_option* row = img_option_at(i);
        std::string usage;
        for (int v = 0; v < row->value_count; ++v) {
            const img_option_value* value = img_option_value_at(i, v);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->kind, row->kinds[v]) << row->word;
            // Optional values stand in square brackets and required ones in angle brackets, parted
            // by single spaces: -size gives <sx> <sy>.
            usage += std::string(v ? " " : "") + (value->optional ? "[" : "<") + value->name + (value->optional ? "]" : ">");
        }
        EXPECT_EQ(usage, row->values);
        // One past the last value. For an option without values this is index 0, so the refusal is
        // checked for those rows too.
        EXPECT_EQ(img_option_value_at(i, row->value_count), nullptr);
        EXPECT_EQ(img_last_error(), IMG_ERROR_ARGUMENT);
    }
    // Finds an option by its word and counts its values from 0, so 5 is the sixth value of -pad.
    // An unknown word gives null, which the checks below would dereference.
    const auto valueOf = [](const char* word, int v) {
        for (int i = 0; i < img_option_count(); ++i)
            if (std::string(img_option_at(i)->word) == word) return img_option_value_at(i, v);
        // The cast keeps both returns of one type; a bare nullptr would leave the lambda with two
        // different return types, which does not compile.
        return static_cast<const img_option_value*>(nullptr);
    };
    const img_option_value* halve = valueOf("-halve", 0);
    EXPECT_TRUE(halve->has_range && halve->min == 0 && halve->max == 31);
    const img_option_value* alpha = valueOf("-pad", 5);
    EXPECT_TRUE(alpha->has_range && alpha->min == 0 && alpha->max == 255);
    EXPECT_FALSE(valueOf("-gamma", 0)->has_range);
    const img_option_value* json = valueOf("-info", 0);
    EXPECT_TRUE(json->optional);
    EXPECT_STREQ(json->optional_words, "json");
    // The range refuses through the row with its own words, and so does img_halve.
    img_image* image = nullptr;
    ASSERT_EQ(img_new(4, 4, &image), IMG_OK);
    // 32 is the first count above the range and the -1 below the first one under it. The word and
    // the direct call must give the same sentence, each with its own number.
    const char* words[] = {"-halve", "32"};
    EXPECT_EQ(img_apply(&image, 2, words), IMG_ERROR_OPERATION);
    EXPECT_STREQ(img_last_error_message(), "-halve 32: the count must be 0..31");
    EXPECT_EQ(img_halve(image, -1), IMG_ERROR_OPERATION);
    EXPECT_STREQ(img_last_error_message(), "-halve -1: the count must be 0..31");
    EXPECT_EQ(img_blur(image, 4097), IMG_ERROR_OPERATION);
    EXPECT_STREQ(img_last_error_message(), "blur mask size 4097 too large (at most 4096)");
    // The null is refused as a bad argument, with a message saying which of the three names it
    // was, and not as a failure to read "b" or "c".
    EXPECT_EQ(img_composite(image, nullptr, "b", "c"), IMG_ERROR_ARGUMENT);
    EXPECT_STREQ(img_last_error_message(), "null bottom mask file name");
    img_destroy(image);
}
