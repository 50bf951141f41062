// Writes every hand-made hostile case into a folder: make_hostile [--seeds] FOLDER
// (--seeds: the small ones the budget fuzzer starts from).
#include <cstdio>
#include <string>

#include "fuzz/hostile_inputs.h"

int main(int argc, char** argv) {
    const bool seeds = argc == 3 && std::string(argv[1]) == "--seeds";
    if (argc != 2 && !seeds) {
        std::fprintf(stderr, "usage: make_hostile [--seeds] FOLDER\n");
        return 2;
    }
    for (const auto& c : seeds ? img::fuzz::hostileSeeds() : img::fuzz::hostileCases()) {
        const std::string path = std::string(argv[argc - 1]) + "/" + c.name;
        std::FILE* f = std::fopen(path.c_str(), "wbe");
        if (!f || std::fwrite(c.bytes.data(), 1, c.bytes.size(), f) != c.bytes.size() || std::fclose(f) != 0) {
            std::perror(path.c_str());
            return 1;
        }
        std::printf("%s %zu\n", c.name.c_str(), c.bytes.size());
    }
    return 0;
}
