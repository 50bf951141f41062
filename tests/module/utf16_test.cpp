/*
 * Checks utf16ToUtf8 on characters that take one to four bytes in UTF-8, and on surrogates without
 * a partner, which must throw Error.
 */
#include <gtest/gtest.h>

#include <string>

#include "image/error.hpp"
#include "module/utf16.h"

using namespace img;
using namespace img::module;

TEST(Utf16, ConvertsEveryPlane) {
    EXPECT_EQ(utf16ToUtf8(u""), "");
    EXPECT_EQ(utf16ToUtf8(u"/tmp/a.bmp"), "/tmp/a.bmp");
    EXPECT_EQ(utf16ToUtf8(u"caf\u00e9 \u00ff"), "caf\xc3\xa9 \xc3\xbf");
    // U+07FF is the last code point to fit two bytes and U+0800 the first to need three.
    EXPECT_EQ(utf16ToUtf8(u"\u07ff\u0800\u2615\uffff"), "\xdf\xbf\xe0\xa0\x80\xe2\x98\x95\xef\xbf\xbf");
    EXPECT_EQ(utf16ToUtf8(u"\U0001F600\U0010FFFF"), "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf");
}

TEST(Utf16, UnpairedSurrogatesAreErrors) {
    const char16_t loneHigh[] = {u'a', 0xD83D, u'b', 0};
    const char16_t highAtEnd[] = {u'a', 0xD83D, 0};
    const char16_t loneLow[] = {0xDE00, u'a', 0};
    const char16_t reversed[] = {0xDE00, 0xD83D, 0};
    for (const char16_t* bad : {loneHigh, highAtEnd, loneLow, reversed}) EXPECT_THROW(utf16ToUtf8(bad), Error);
}
