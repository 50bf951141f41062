#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/io.hpp"
#include "image/progress.hpp"

namespace img::api {

// What a chain keeps while it runs, the runner's own: -i reads a file into
// picture (its format, resolution and profile), -format sets outputFormat,
// -quality picture.quality; writesFiles and writesFacts tell, before
// anything is read, whether any -o or -info writes (no picture then goes to
// the chain's own output).
struct ChainFiles {
    PictureInfo picture;
    std::string outputFormat;
    bool writesFiles = false;
    bool writesFacts = false;
    // Where -info writes, once the whole chain has run, and what it has to
    // write so far.
    std::FILE* facts = stdout;
    std::string pendingFacts;
    // What follows the picture about to be read, set before every read.
    ReadHint nextRead;
    // The last option word that writes (-o, -info), and the option words
    // after it (both known before anything is read), which reach no output.
    std::string lastWriter;
    std::vector<std::string> afterLastOutput;
    // The front end keeps or encodes the chain's last picture (img_apply,
    // img_run_memory): no read is then for the file's facts alone
    // (ReadHint::factsOnly).
    bool keepsPicture = false;
    // Where the chain tells how far it has got; nowhere when null.
    ProgressSink* progress = nullptr;
    // The -threads of the chain, 0 for none; it holds for the whole run.
    int threads = 0;
    // The -memory of the chain, the bytes its stores may hold; 0 for none.
    std::int64_t memory = 0;
    // How every -tiles of the chain writes, wherever these stand: the tile's
    // side (0: the layout's), its overlap (-1: the layout's), the tiles'
    // format, and the band of a bigger pyramid (-tile-part's seven values;
    // empty: the whole pyramid).
    int tileSize = 0;
    int tileOverlap = -1;
    std::string tileFormat = "jpeg";
    std::vector<std::int64_t> tilePart;
};

}  // namespace img::api
