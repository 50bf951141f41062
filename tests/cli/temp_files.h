#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace img::test {

// A fixture with a fresh directory for the files a test hands to the tool.
class TempFiles : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Writes a file below the directory and returns its path.
    std::string file(const std::string& name, const std::string& bytes) {
        writeFile(dir + "/" + name, bytes);
        return dir + "/" + name;
    }
    std::string dir;
};

}  // namespace img::test
