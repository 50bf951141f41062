#pragma once
#include <filesystem>
#include <string>
#include <vector>

// The .zip container of a pyramid (libzip, where the build has it).
namespace img::tiles {

bool zipBuiltIn();
// Writes archive with every file under folder's entries, named by their
// paths below folder, stored as they are (the tiles are compressed already).
void zipFolder(const std::filesystem::path& folder, const std::vector<std::string>& entries,
               const std::filesystem::path& archive);

}  // namespace img::tiles
