/*
 * Forwards the public replaceFile to the codec layer, passing path and writer unchanged.
 */
#include "codec/replace_file.h"

#include "image/io.hpp"

namespace img {

void replaceFile(const std::string& path, const std::function<void(std::FILE*)>& write) {
    codec::replaceFile(path, write);
}

}  // namespace img
