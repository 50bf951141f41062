#include "codec/exif_edit.h"

#include <algorithm>
#include <cstring>

namespace img::codec {

namespace {

constexpr std::uint32_t tagExifPointer = 0x8769;
constexpr std::uint32_t tagGpsPointer = 0x8825;
constexpr std::uint32_t tagInteropPointer = 0xa005;
constexpr std::uint32_t tagColorSpace = 0xa001;
constexpr std::uint32_t tagInteropIndex = 0x0001;

// The block's words in its byte order; every access checked by the caller
// through fits().
class Block {
public:
    explicit Block(std::vector<std::uint8_t>& bytes) : b_(bytes) {
        ok_ = b_.size() >= 8 && ((b_[0] == 'I' && b_[1] == 'I') || (b_[0] == 'M' && b_[1] == 'M'));
        big_ = ok_ && b_[0] == 'M';
        ok_ = ok_ && get16(2) == 42;
    }
    bool ok() const { return ok_; }
    bool fits(std::uint64_t at, std::uint64_t length) const { return at <= b_.size() && length <= b_.size() - at; }
    std::uint32_t get16(std::size_t at) const {
        return big_ ? (std::uint32_t{b_[at]} << 8 | b_[at + 1]) : (std::uint32_t{b_[at + 1]} << 8 | b_[at]);
    }
    std::uint32_t get32(std::size_t at) const {
        return big_ ? (get16(at) << 16 | get16(at + 2)) : (get16(at + 2) << 16 | get16(at));
    }
    void set16(std::size_t at, std::uint32_t v) {
        b_[at + (big_ ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
        b_[at + (big_ ? 1 : 0)] = static_cast<std::uint8_t>(v);
    }
    std::uint8_t* data() { return b_.data(); }

    // The directory at offset when its count and entries lie in the block.
    bool directory(std::size_t offset, std::size_t& count) const {
        if (offset < 8 || !fits(offset, 2)) return false;
        count = get16(offset);
        return fits(offset + 2, 12 * std::uint64_t{count});
    }
    // The entry of the tag in the directory at offset; 0 where there is none.
    std::size_t find(std::size_t offset, std::uint32_t tag) const {
        std::size_t count = 0;
        if (!directory(offset, count)) return 0;
        for (std::size_t i = 0; i < count; ++i)
            if (get16(offset + 2 + 12 * i) == tag) return offset + 2 + 12 * i;
        return 0;
    }
    // The directory a pointer entry of the first directory leads to; 0 where none.
    std::size_t pointed(std::uint32_t tag) const {
        const std::size_t entry = find(get32(4), tag);
        return entry ? get32(entry + 8) : 0;
    }

private:
    std::vector<std::uint8_t>& b_;
    bool big_ = false;
    bool ok_ = false;
};

std::uint64_t valueBytes(const Block& b, std::size_t entry) {
    static constexpr std::uint8_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    const std::uint32_t type = b.get16(entry + 2);
    return type < sizeof sizes ? std::uint64_t{b.get32(entry + 4)} * sizes[type] : 0;
}

}  // namespace

void removeExifGps(std::vector<std::uint8_t>& exif) {
    Block b(exif);
    if (!b.ok()) return;
    const std::size_t first = b.get32(4);
    std::size_t firstCount = 0;
    const std::size_t pointer = b.find(first, tagGpsPointer);
    if (!pointer || !b.directory(first, firstCount)) return;

    // The GPS values that lie outside their entries, then the directory itself.
    const std::size_t gps = b.get32(pointer + 8);
    std::size_t count = 0;
    if (b.directory(gps, count)) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = gps + 2 + 12 * i;
            const std::uint64_t bytes = valueBytes(b, entry);
            if (bytes > 4 && b.fits(b.get32(entry + 8), bytes)) std::memset(b.data() + b.get32(entry + 8), 0, bytes);
        }
        std::memset(b.data() + gps, 0, 2 + 12 * count + (b.fits(gps + 2 + 12 * count, 4) ? 4 : 0));
    }

    // The pointer's entry out of the first directory: the later entries and
    // the link to the next directory move up, the freed 12 bytes are zeroed.
    const std::size_t end = first + 2 + 12 * firstCount;
    const std::size_t tail = b.fits(end, 4) ? end + 4 : end;
    std::memmove(b.data() + pointer, b.data() + pointer + 12, tail - pointer - 12);
    std::memset(b.data() + tail - 12, 0, 12);
    b.set16(first, static_cast<std::uint32_t>(firstCount - 1));
}

void markExifSrgb(std::vector<std::uint8_t>& exif) {
    Block b(exif);
    if (!b.ok()) return;
    const std::size_t exifDirectory = b.pointed(tagExifPointer);
    if (!exifDirectory) return;
    const std::size_t colour = b.find(exifDirectory, tagColorSpace);
    if (colour && b.get16(colour + 2) == 3 && b.get32(colour + 4) == 1) b.set16(colour + 8, 1);

    const std::size_t interopPointer = b.find(exifDirectory, tagInteropPointer);
    if (!interopPointer) return;
    const std::size_t index = b.find(b.get32(interopPointer + 8), tagInteropIndex);
    // "R03" and its 0 fit the entry itself.
    if (index && b.get16(index + 2) == 2 && b.get32(index + 4) == 4 && std::memcmp(b.data() + index + 8, "R03", 4) == 0)
        std::memcpy(b.data() + index + 8, "R98", 4);
}

}  // namespace img::codec
