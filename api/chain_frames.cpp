// Whether a chain's reads need the frames after the first: a chain that
// writes one picture and works on no frame of its own has its reader stop
// after the first (the others only counted, for the warning that drops them).
#include <cstring>

#include "api/options.h"
#include "codec/format_names.h"
#include "image/error.hpp"
#include "image/io.hpp"

namespace img::api {

bool chainNeedsFrames(int count, const char* const* words, const ChainFiles& files) {
    try {
        const char* format = nullptr;  // the last -format's
        for (int cursor = 0; cursor < count;) {
            const OptionRow* row = words[cursor][0] == '-' ? findOption(words[cursor]) : nullptr;
            if (!row) return true;
            const int taken = wordsTaken(*row, count - cursor, words + cursor);
            if (count - cursor < taken) return true;
            if (row->use == Use::WriteFile) {
                if (codec::fileHoldsFrames(words[cursor + 1])) return true;
            } else if (row->frames == FrameUse::Whole) {
                return true;
            }
            if (std::strcmp(row->word, "-format") == 0) format = words[cursor + 1];
            cursor += taken;
        }
        // The picture passes on at the end (standard output, or a front end's
        // result) in the format -format names, else in the one it was read in.
        const bool passesOn = files.keepsPicture || (!files.writesFiles && !files.writesFacts);
        return passesOn && (!format || holdsFrames(format));
    } catch (const Error&) {
        return true;  // the chain itself tells what is wrong, in its turn
    }
}

}  // namespace img::api
