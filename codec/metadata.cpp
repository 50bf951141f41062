/*
 * Reads, checks, mends and builds the metadata that travel with a picture: EXIF, IPTC inside a
 * Photoshop block, PNG texts and the name in an ICC profile. EXIF is handled as a small TIFF:
 * walk() checks a whole block, and exifForWriting() edits a copy in place only after that check.
 * Tags taken from or added to a TIFF file go another way: readDirectory() copies directories into
 * a tree of entries, and writeDirectory() lays the tree out again with new offsets. Input that
 * fails a check gives an empty result, false or a fault text.
 */
#include "codec/metadata.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>

#include "codec/budgets.h"

namespace img::codec {

namespace {

// A TIFF structure in memory, either byte order; every read checked first.
struct Tiff {
    // Not owned: put16 and put32 write straight into the caller's buffer, which must outlive this
    // view.
    std::uint8_t* data;
    std::size_t size;
    bool bigEndian = false;

    // Subtracts only after offset <= size is known, so neither test can wrap round; offset +
    // length could.
    bool has(std::size_t offset, std::size_t length) const { return offset <= size && length <= size - offset; }
    std::uint32_t u16(std::size_t at) const {
        return bigEndian ? (std::uint32_t{data[at]} << 8) | data[at + 1] : (std::uint32_t{data[at + 1]} << 8) | data[at];
    }
    std::uint32_t u32(std::size_t at) const {
        return bigEndian ? (u16(at) << 16) | u16(at + 2) : (u16(at + 2) << 16) | u16(at);
    }
    void put16(std::size_t at, std::uint32_t v) {
        data[at + (bigEndian ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
        data[at + (bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(v);
    }
    // The halves go where u32 looks for them: the high half first in a big-endian block, last in a
    // little-endian one.
    void put32(std::size_t at, std::uint32_t v) {
        put16(at + (bigEndian ? 0 : 2), v >> 16);
        put16(at + (bigEndian ? 2 : 0), v & 0xffff);
    }
    void copy(std::size_t at, std::size_t n, std::vector<std::uint8_t>& out) const {
        out.assign(data + at, data + at + n);
    }
    // True for "II*\0" or "MM\0*", setting the byte order.
    bool header() {
        // The byte order mark, the 42 and IFD0's offset take 8 bytes, so once this returns true
        // u32(4) may be read without another check.
        if (size < 8) return false;
        if (data[0] == 'I' && data[1] == 'I')
            bigEndian = false;
        else if (data[0] == 'M' && data[1] == 'M')
            bigEndian = true;
        else
            return false;
        return u16(2) == 42;
    }
};

// A TIFF file read by offsets, its bytes fetched as they are asked for; a
// fetch that fails reads as zeros, which no directory survives.
struct FetchedTiff {
    std::uint64_t size;
    // A reference, so the function passed in must live as long as this view.
    const TiffBytes& fetch;
    bool bigEndian = false;

    bool has(std::uint64_t offset, std::uint64_t length) const { return offset <= size && length <= size - offset; }
    std::uint32_t u16(std::uint64_t at) const {
        std::uint8_t b[2] = {0, 0};
        if (!fetch(at, 2, b)) return 0;
        return bigEndian ? (std::uint32_t{b[0]} << 8) | b[1] : (std::uint32_t{b[1]} << 8) | b[0];
    }
    std::uint32_t u32(std::uint64_t at) const {
        return bigEndian ? (u16(at) << 16) | u16(at + 2) : (u16(at + 2) << 16) | u16(at);
    }
    void copy(std::uint64_t at, std::size_t n, std::vector<std::uint8_t>& out) const {
        out.assign(n, 0);
        // A failed fetch may have filled part of the buffer; it is cleared again so that no
        // half-read value gets out.
        if (!fetch(at, n, out.data())) out.assign(n, 0);
    }
};

constexpr std::uint32_t tagImageWidth = 0x0100;
constexpr std::uint32_t tagImageLength = 0x0101;
constexpr std::uint32_t tagOrientation = 0x0112;
constexpr std::uint32_t tagExifDirectory = 0x8769;
constexpr std::uint32_t tagGpsDirectory = 0x8825;
constexpr std::uint32_t tagInteroperabilityDirectory = 0xa005;
constexpr std::uint32_t tagPixelXDimension = 0xa002;
constexpr std::uint32_t tagPixelYDimension = 0xa003;
constexpr std::uint32_t typeShort = 3;
constexpr std::uint32_t typeLong = 4;
constexpr std::uint32_t typeIfd = 13;

// IFD0, IFD1, Exif, GPS, Interoperability: a block with more is no camera's.
constexpr int maxDirectories = 16;

// Bytes per element, to be multiplied by an entry's count. With the 0 of an unknown type walk()
// finds no value to range-check, and readDirectory() leaves the entry out.
std::size_t typeSize(std::uint32_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;  // unknown: its value is never read
    }
}

bool isDirectoryPointer(std::uint32_t tag) {
    return tag == tagExifDirectory || tag == tagGpsDirectory || tag == tagInteroperabilityDirectory;
}

// Calls visit(tiff, entryOffset, directoryOffset, directoryTag) for each
// entry of each directory, IFD0 first; the tag is 0 for IFD0 and the
// directories chained after it. Returns the fault, empty when there is none.
template <class Visit>
std::string walk(Tiff& t, Visit visit) {
    struct Pending {
        std::size_t offset;
        std::uint32_t tag;
    };
    // A stack instead of recursion, so nested pointers in a bad block cannot use up the call
    // stack. It starts with IFD0, whose offset is at byte 4.
    std::vector<Pending> pending{{t.u32(4), 0}};
    std::set<std::size_t> seen;
    // Each directory's bytes, its count to its link: no two may overlap.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        // This also ends the walk on a block whose pointers or links form a loop.
        if (!seen.insert(at.offset).second) return "a directory is reached twice";
        if (static_cast<int>(seen.size()) > maxDirectories)
            return "more than " + std::to_string(maxDirectories) + " directories";
        // An offset under 8 would put the directory on top of the TIFF header.
        if (at.offset < 8 || !t.has(at.offset, 2)) return "a directory lies outside the block";
        const std::size_t count = t.u16(at.offset);
        if (!t.has(at.offset + 2, 12 * count)) return "a directory's " + std::to_string(count) + " entries run past the block";
        // The link counts as part of the directory when it fits in the block. A directory at 8
        // with 2 entries ends at 8 + 2 + 24 = 34, or 38 with its link.
        const std::size_t spanEnd = at.offset + 2 + 12 * count + (t.has(at.offset + 2 + 12 * count, 4) ? 4 : 0);
        // Ends are exclusive, so a directory starting at 38 may follow one that ends there.
        // fixDirectory() relies on this check: it moves and zeroes bytes within one span and must
        // not touch another directory.
        for (const auto& [from, to] : spans)
            if (at.offset < to && from < spanEnd) return "two directories overlap";
        spans.emplace_back(at.offset, spanEnd);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = at.offset + 2 + 12 * i;
            const std::uint32_t tag = t.u16(entry), type = t.u16(entry + 2);
            // Multiplied in 64 bits: a 32-bit count times 8 could wrap to a small number and pass
            // the range check.
            const std::uint64_t bytes = std::uint64_t{t.u32(entry + 4)} * typeSize(type);
            // Values of up to 4 bytes sit in the entry itself, so only longer ones have an offset
            // to check.
            if (bytes > 4 && !t.has(t.u32(entry + 8), bytes)) return "a value lies outside the block";
            if (isDirectoryPointer(tag)) {
                if ((type != typeLong && type != typeIfd) || t.u32(entry + 4) != 1) return "a directory pointer of the wrong type";
                pending.push_back({t.u32(entry + 8), tag});
            }
            // Pointer entries are visited too. The entries of one directory come in a row, which
            // exifForWriting() uses to list each directory once.
            visit(t, entry, at.offset, at.tag);
        }
        const std::size_t next = at.offset + 2 + 12 * count;
        // Only IFD0 chains on (to the thumbnail's IFD1); a missing link ends the chain.
        if (at.tag == 0 && t.has(next, 4) && t.u32(next) != 0) pending.push_back({t.u32(next), 0});
    }
    return {};
}

// A SHORT or LONG single value set in place; false where it does not fit
// the entry, which is then taken out.
bool setSize(Tiff& t, std::size_t entry, std::uint32_t value) {
    const std::uint32_t type = t.u16(entry + 2);
    if (t.u32(entry + 4) == 1 && type == typeLong) {
        t.put32(entry + 8, value);
        return true;
    }
    if (t.u32(entry + 4) == 1 && type == typeShort && value <= 0xffff) {
        t.put16(entry + 8, value);
        // A SHORT takes the first two of the four value bytes in either byte order; the other two
        // are cleared.
        t.put16(entry + 10, 0);
        return true;
    }
    return false;
}

// One directory brought to an upright picture of width x height in one
// pass: Orientation 1 (in IFD0), the size tags set, and those whose value
// does not fit taken out, the entries after them and the link moving up
// and the bytes freed at the end zeroed.
void fixDirectory(Tiff& t, std::size_t directory, bool first, std::int32_t width, std::int32_t height) {
    const std::size_t count = t.u16(directory);
    const std::size_t end = directory + 2 + 12 * count;
    // The end of the bytes this directory may rewrite. The link is missing when the block stops
    // right after the last entry.
    const std::size_t tail = t.has(end, 4) ? end + 4 : end;
    // Where the next kept entry goes. It never runs ahead of the entry being read, so no unread
    // entry is overwritten.
    std::size_t kept = directory + 2;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        const std::uint32_t tag = t.u16(entry);
        bool keep = true;
        if (first && tag == tagOrientation) {
            if (t.u16(entry + 2) == typeShort && t.u32(entry + 4) == 1 && t.u16(entry + 8) != 1) t.put16(entry + 8, 1);
        } else if ((first && tag == tagImageWidth) || (!first && tag == tagPixelXDimension)) {
            // A LONG that already reads as the width is left alone. A SHORT goes through setSize()
            // in any case, since its four bytes read as one number depend on the byte order: a
            // big-endian SHORT 100 reads as 0x00640000.
            if (t.u32(entry + 8) != static_cast<std::uint32_t>(width) || t.u16(entry + 2) != typeLong)
                keep = setSize(t, entry, static_cast<std::uint32_t>(width));
        } else if ((first && tag == tagImageLength) || (!first && tag == tagPixelYDimension)) {
            if (t.u32(entry + 8) != static_cast<std::uint32_t>(height) || t.u16(entry + 2) != typeLong)
                keep = setSize(t, entry, static_cast<std::uint32_t>(height));
        }
        if (!keep) continue;
        if (kept != entry) std::memmove(t.data + kept, t.data + entry, 12);
        kept += 12;
    }
    if (kept == end) return;
    // Readers look for the link right after the last entry, so it has to move up with them.
    if (tail > end) {
        std::memmove(t.data + kept, t.data + end, 4);
        kept += 4;
    }
    // The freed bytes are zeroed and not cut out, because values and other directories are found
    // by offsets from the block's start, which must stay true.
    std::memset(t.data + kept, 0, tail - kept);
    // The division drops the link's 4 bytes. Ten entries at 8 end at 130, with the link at 134;
    // with one taken out the link ends at 122, and (122 - 8 - 2) / 12 gives 9.
    t.put16(directory, static_cast<std::uint32_t>((kept - directory - 2) / 12));
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

constexpr char photoshopSignature[] = "Photoshop 3.0";  // and its 0: 14 bytes
constexpr std::uint32_t iptcResource = 0x0404;

// Writes one to three bytes, which covers code points up to 0xffff; callers pass no more than
// that. For 0xe9 the middle branch gives 0xc3 0xa9.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// ---- A TIFF file's own tags as an EXIF block, and back.

// The first directory's tags that are about the picture, not its layout.
bool isDescriptionTag(std::uint32_t tag) {
    // Size and orientation are not in the list, so a block made from a TIFF file carries neither
    // in its first directory.
    switch (tag) {
        case 0x010d: case 0x010e: case 0x010f: case 0x0110: case 0x0131: case 0x0132: case 0x013b: case 0x013c:
        case 0x8298: case tagExifDirectory: case tagGpsDirectory: return true;
        default: return false;
    }
}

struct Directory;
struct Entry {
    // The count is in elements of the type, not in bytes.
    std::uint32_t tag, type, count;
    std::vector<std::uint8_t> value;  // the file's bytes; 4 of them when the value fits the entry
    std::vector<Directory> sub;       // the directory a pointer entry points at
};
struct Directory {
    std::vector<Entry> entries;
};

// Exif, then its Interoperability directory.
constexpr int maxDepth = 2;

// The directory at offset with the tags keep takes (all without keep),
// its values and its sub-directories copied out; false where anything
// lies outside the data or is reached twice, or the values copied would
// outgrow budget (the data's size: values that share their bytes would
// otherwise cost many times the file).
template <class View>
bool readDirectory(const View& t, std::size_t offset, bool (*keep)(std::uint32_t), int depth,
                   std::set<std::size_t>& seen, std::size_t& budget, Directory& out) {
    // The set is shared by the whole recursion, so a sub-directory that points back at a parent or
    // a sibling fails here.
    if (depth > maxDepth || !seen.insert(offset).second || offset < 8 || !t.has(offset, 2)) return false;
    const std::size_t count = t.u16(offset);
    if (!t.has(offset + 2, 12 * count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = offset + 2 + 12 * i;
        Entry e{t.u16(at), t.u16(at + 2), t.u32(at + 4), {}, {}};
        const std::uint64_t bytes = std::uint64_t{e.count} * typeSize(e.type);
        // The filter applies to the first directory only, as the call for sub-directories passes
        // nullptr and keeps their tags.
        if (typeSize(e.type) == 0 || (keep && !keep(e.tag))) continue;
        if (isDirectoryPointer(e.tag)) {
            if (e.count != 1) return false;
            e.sub.emplace_back();
            if (!readDirectory(t, t.u32(at + 8), nullptr, depth + 1, seen, budget, e.sub[0])) return false;
            // A placeholder: the old offset means nothing in the new layout, and writeDirectory()
            // fills in the new one when sub is not empty.
            e.value.assign(4, 0);
        } else if (bytes <= 4) {
            // All four bytes are taken as they stand, in the source's byte order, whatever the
            // value's real length. They can only be written back to data of the same order.
            t.copy(at + 8, 4, e.value);
        } else {
            const std::size_t from = t.u32(at + 8);
            // With 1000 bytes of data and three entries sharing one 400-byte value, the first two
            // leave a budget of 200 and the third fails.
            if (!t.has(from, bytes) || bytes > budget) return false;
            budget -= bytes;
            t.copy(from, static_cast<std::size_t>(bytes), e.value);
        }
        out.entries.push_back(std::move(e));
    }
    return true;
}

// Writes into bytes that exist already; the caller resizes out first.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, bool big) {
    out[at + (big ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
    out[at + (big ? 1 : 0)] = static_cast<std::uint8_t>(v);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, bool big) {
    put16(out, at + (big ? 0 : 2), v >> 16, big);
    put16(out, at + (big ? 2 : 0), v & 0xffff, big);
}

// Appends the directory (entries sorted by tag), then its values and
// sub-directories, each on an even offset; returns its offset.
std::uint32_t writeDirectory(std::vector<std::uint8_t>& out, Directory& d, std::uint32_t next, bool big,
                             std::uint64_t base = 0) {
    // TIFF wants the tags in ascending order, and exifForTiff() appends its additions at the end.
    std::sort(d.entries.begin(), d.entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // Evenness is judged by the place in the final file, base bytes on. With base 1001 and nothing
    // written yet, one zero is added and the directory starts at 1002.
    if ((base + out.size()) & 1) out.push_back(0);
    const std::size_t at = out.size();
    // The whole directory is reserved before any value is appended, so its entries stay together
    // and are filled in by index. Pointers into out would not survive its growth.
    out.resize(at + 2 + 12 * d.entries.size() + 4, 0);
    put16(out, at, static_cast<std::uint32_t>(d.entries.size()), big);
    put32(out, at + 2 + 12 * d.entries.size(), next, big);
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
        Entry& e = d.entries[i];
        const std::size_t entry = at + 2 + 12 * i;
        put16(out, entry, e.tag, big);
        put16(out, entry + 2, e.type, big);
        put32(out, entry + 4, e.count, big);
        if (!e.sub.empty()) {
            // The sub-directory is appended first, with its own values, and the offset it returns
            // is then written into this entry.
            put32(out, entry + 8, writeDirectory(out, e.sub[0], 0, big, base), big);
        } else if (e.value.size() <= 4) {
            for (std::size_t k = 0; k < e.value.size(); ++k) out[entry + 8 + k] = e.value[k];
        } else {
            if ((base + out.size()) & 1) out.push_back(0);
            put32(out, entry + 8, static_cast<std::uint32_t>(base + out.size()), big);
            out.insert(out.end(), e.value.begin(), e.value.end());
        }
    }
    // Offsets count from the start of the file, while at counts from the start of out.
    return static_cast<std::uint32_t>(base + at);
}

}  // namespace

std::vector<std::uint8_t> exifFromTiff(const std::uint8_t* data, std::size_t size) {
    const TiffBytes fetch = [&](std::uint64_t at, std::size_t n, std::uint8_t* out) {
        // The second test subtracts only once at <= size holds, so a huge offset cannot wrap.
        if (at > size || n > size - at) return false;
        std::memcpy(out, data + at, n);
        return true;
    };
    return exifFromTiff(size, fetch);
}

std::vector<std::uint8_t> exifFromTiff(std::uint64_t size, const TiffBytes& fetch) {
    std::uint8_t head[8];
    if (size < 8 || !fetch(0, 8, head)) return {};
    Tiff header{head, sizeof head};
    if (!header.header()) return {};
    // The header was checked on the local copy; only the byte order it found is needed from here
    // on.
    FetchedTiff t{size, fetch, header.bigEndian};
    Directory d;
    std::set<std::size_t> seen;
    // The clamp matters where size_t is narrower than 64 bits.
    std::size_t budget = static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX));
    if (!readDirectory(t, t.u32(4), isDescriptionTag, 0, seen, budget, d) || d.entries.empty()) return {};
    std::vector<std::uint8_t> out(8, 0);
    // The byte order mark and the 42 are kept from the file, since the values are copied without
    // swapping.
    for (int k = 0; k < 4; ++k) out[k] = head[k];
    // IFD0 comes straight after the header, at offset 8. Its link is written as 0, so directories
    // chained on in the file are left behind.
    put32(out, 4, 8, t.bigEndian);
    writeDirectory(out, d, 0, t.bigEndian);
    return out;
}

// Reads the first letter only and so relies on a header checked elsewhere; an empty block counts
// as little-endian.
bool exifBigEndian(const std::vector<std::uint8_t>& exif) { return exif.size() >= 2 && exif[0] == 'M'; }

// Leaves the file itself alone: on true the caller appends tail at the file's end and writes
// firstDirectory at byte 4, as addExifToTiff() does.
bool exifForTiff(std::uint64_t size, const TiffBytes& fetch, const std::vector<std::uint8_t>& exif,
                 std::vector<std::uint8_t>& tail, std::uint32_t& firstDirectory) {
    std::uint8_t head[8];
    // TIFF offsets are 32 bits wide, so a larger file could not point at a directory added at its
    // end.
    if (size < 8 || size > UINT32_MAX || !fetch(0, 8, head)) return false;
    // Tiff wants a writable pointer, but only its reading methods are used on this block.
    Tiff e{const_cast<std::uint8_t*>(exif.data()), exif.size()};
    Tiff header{head, sizeof head};
    // Values from both sides end up in one directory as raw bytes, so the byte orders must agree.
    if (!e.header() || !header.header() || e.bigEndian != header.bigEndian) return false;
    const FetchedTiff f{size, fetch, header.bigEndian};
    Directory tags, first;
    // One set for each source: the same offset in the block and in the file is not a repeat.
    std::set<std::size_t> seenTags, seenFirst;
    std::size_t tagsBudget = exif.size(), firstBudget = static_cast<std::size_t>(size);
    const std::size_t firstOffset = f.u32(4);
    if (!readDirectory(e, e.u32(4), isDescriptionTag, 0, seenTags, tagsBudget, tags) || tags.entries.empty() ||
        !readDirectory(f, firstOffset, nullptr, 0, seenFirst, firstBudget, first))
        return false;
    // readDirectory() has already shown that the entries fit, but not that the link does. The link
    // is carried over so that later pages stay reachable.
    const std::size_t link = firstOffset + 2 + 12 * f.u16(firstOffset);
    const std::uint32_t next = f.has(link, 4) ? f.u32(link) : 0;
    for (Entry& t : tags.entries) {
        // The file's own tag wins over one from the block, so no tag of the block is added beside
        // the file's.
        bool present = false;
        for (const Entry& old : first.entries) present = present || old.tag == t.tag;
        if (!present) first.entries.push_back(std::move(t));
    }
    // The new first directory goes at the end; the old one stays, unreferenced.
    tail.clear();
    firstDirectory = writeDirectory(tail, first, next, header.bigEndian, size);
    return true;
}

void addExifToTiff(std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& exif) {
    const TiffBytes fetch = [&](std::uint64_t at, std::size_t n, std::uint8_t* out) {
        if (at > file.size() || n > file.size() - at) return false;
        std::memcpy(out, file.data() + at, n);
        return true;
    };
    std::vector<std::uint8_t> tail;
    std::uint32_t at = 0;
    if (!exifForTiff(file.size(), fetch, exif, tail, at)) return;
    // Appending first and patching the header last leaves the file's existing offsets valid. When
    // exifForTiff() refuses, the file is returned unchanged.
    file.insert(file.end(), tail.begin(), tail.end());
    put32(file, 4, at, exifBigEndian(exif));
}

std::vector<std::uint8_t> exifBlock(const std::uint8_t* data, std::size_t size) {
    if (!data) return {};
    // The signature is taken off only where it is found, so a block that starts at its TIFF header
    // passes through whole.
    if (size >= exifSignatureSize && std::memcmp(data, exifSignature, exifSignatureSize) == 0) {
        data += exifSignatureSize;
        size -= exifSignatureSize;
    }
    return {data, data + size};
}

std::string exifFault(const std::vector<std::uint8_t>& exif) {
    // Copied because Tiff takes a writable pointer; the visitor does nothing, as only walk()'s own
    // checks are wanted.
    std::vector<std::uint8_t> copy = exif;
    Tiff t{copy.data(), copy.size()};
    if (!t.header()) return "no TIFF header";
    return walk(t, [](Tiff&, std::size_t, std::size_t, std::uint32_t) {});
}

std::vector<std::uint8_t> exifForWriting(const std::vector<std::uint8_t>& exif, std::int32_t width,
                                         std::int32_t height) {
    // A faulty block is dropped whole, since fixDirectory() does no range checks on the entries it
    // edits.
    if (exif.empty() || !exifFault(exif).empty()) return {};
    std::vector<std::uint8_t> out = exif;
    Tiff t{out.data(), out.size()};
    // Called for the byte order it sets; the result is known from the check above.
    t.header();
    // IFD0 and the Exif directories, each once: no two directories share a
    // byte (exifFault), so each is mended on its own.
    std::vector<std::pair<std::size_t, bool>> directories;
    // The directories are only collected here and mended afterwards, because taking entries out
    // during the walk would shift those it has yet to read.
    walk(t, [&](Tiff& tiff, std::size_t, std::size_t directory, std::uint32_t in) {
        // IFD1 also comes with tag 0, so the offset tells the two apart; the thumbnail's directory
        // is left as it is.
        const bool first = in == 0 && directory == tiff.u32(4);
        if ((first || in == tagExifDirectory) && (directories.empty() || directories.back().first != directory))
            directories.emplace_back(directory, first);
    });
    for (const auto& [directory, first] : directories) fixDirectory(t, directory, first, width, height);
    return out;
}

std::vector<std::uint8_t> iptcFromPhotoshop(const std::uint8_t* data, std::size_t size) {
    const std::size_t head = sizeof photoshopSignature;
    if (!data || size < head || std::memcmp(data, photoshopSignature, head) != 0) return {};
    std::size_t at = head;
    // The smallest resource: signature, id, an empty name padded to 2 bytes, and the length. The
    // loop keeps at <= size, so the subtraction cannot wrap.
    while (size - at >= 4 + 2 + 2 + 4) {
        if (std::memcmp(data + at, "8BIM", 4) != 0) return {};
        const std::uint32_t id = (std::uint32_t{data[at + 4]} << 8) | data[at + 5];
        // The name: a length byte and its characters, padded to an even size.
        std::size_t name = 1 + std::size_t{data[at + 6]};
        // The length byte is part of the padded size: an empty name takes 2 bytes, one of 3
        // characters takes 4, one of 4 takes 6.
        name += name & 1;
        at += 6;
        if (size - at < name + 4) return {};
        at += name;
        const std::size_t length = bigEndian32(data + at);
        at += 4;
        if (length > size - at) return {};
        if (id == iptcResource) return {data + at, data + at + length};
        // Odd data have a padding byte that the length does not count.
        at += length + (length & 1);
        if (at > size) return {};
    }
    return {};
}

std::vector<std::uint8_t> photoshopWithIptc(const std::vector<std::uint8_t>& iptc) {
    static const std::uint8_t head[] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
                                        '8', 'B', 'I', 'M', iptcResource >> 8, iptcResource & 0xff, 0, 0};
    const std::size_t size = iptc.size();
    // The 22 bytes of head, the length, the data and a zero if they are odd: 5 bytes of IPTC make
    // 22 + 4 + 5 + 1 = 32.
    std::vector<std::uint8_t> out(sizeof head + 4 + size + (size & 1), 0);
    std::memcpy(out.data(), head, sizeof head);
    // The stored length is the true one, without the padding, so iptcFromPhotoshop() gives back
    // the same bytes.
    for (int k = 0; k < 4; ++k) out[sizeof head + k] = static_cast<std::uint8_t>(size >> (24 - 8 * k));
    if (size) std::memcpy(out.data() + sizeof head + 4, iptc.data(), size);
    return out;
}

// Texts are held as UTF-8. Without utf8 each byte is taken as Latin-1, whose values are the code
// points themselves, so a byte from 0x80 up becomes two.
void addText(Metadata& metadata, const char* keyword, const char* text, std::size_t length, bool utf8) {
    std::string out;
    for (std::size_t k = 0; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (utf8 || c < 0x80) out += static_cast<char>(c);
        else appendUtf8(out, c);
    }
    metadata.texts.emplace_back(keyword, std::move(out));
}

bool pngTextChunk(const std::string& keyword, const std::string& text, const char*& type,
                  std::vector<std::uint8_t>& data) {
    // PNG allows a keyword 1 to 79 bytes and no space at either end. On false neither type nor
    // data has been touched.
    if (keyword.empty() || keyword.size() > 79 || keyword.front() == ' ' || keyword.back() == ' ') return false;
    for (const char c : keyword)
        if (c < 0x20 || c > 0x7e) return false;
    bool ascii = true;
    // A tEXt chunk is read as Latin-1, so UTF-8 beyond ASCII needs iTXt; plain ASCII reads the
    // same in both.
    for (const char c : text) ascii = ascii && c != 0 && static_cast<unsigned char>(c) < 0x80;
    data.assign(keyword.begin(), keyword.end());
    data.push_back(0);
    // iTXt: uncompressed, no language, no translated keyword.
    if (!ascii) data.insert(data.end(), {0, 0, 0, 0});
    data.insert(data.end(), text.begin(), text.end());
    type = ascii ? "tEXt" : "iTXt";
    return true;
}

void checkMetadata(Metadata& metadata) {
    // Faulty EXIF goes before the sizes are added up, so that it cannot push out a block worth
    // keeping.
    if (!metadata.exif.empty()) {
        const std::string fault = exifFault(metadata.exif);
        if (!fault.empty()) {
            metadata.warnings.push_back("the EXIF block is dropped: " + fault);
            metadata.exif.clear();
        }
    }
    std::int64_t texts = 0;
    for (const auto& [keyword, text] : metadata.texts) texts += static_cast<std::int64_t>(keyword.size() + text.size());
    struct Block {
        const char* name;
        std::int64_t size;
        std::function<void()> drop;
    };
    Block blocks[] = {
        {"the ICC profile", static_cast<std::int64_t>(metadata.iccProfile.size()), [&] { metadata.iccProfile.clear(); }},
        {"the EXIF block", static_cast<std::int64_t>(metadata.exif.size()), [&] { metadata.exif.clear(); }},
        {"the XMP block", static_cast<std::int64_t>(metadata.xmp.size()), [&] { metadata.xmp.clear(); }},
        {"the IPTC block", static_cast<std::int64_t>(metadata.iptc.size()), [&] { metadata.iptc.clear(); }},
        {"the texts", texts, [&] { metadata.texts.clear(); }},
    };
    std::int64_t total = 0;
    for (const Block& b : blocks) total += b.size;
    // The largest first, so that the fewest go.
    std::stable_sort(std::begin(blocks), std::end(blocks), [](const Block& a, const Block& b) { return a.size > b.size; });
    // Dropping stops as soon as the rest fits. With a limit of 60 and blocks of 50, 30 and 10, the
    // 50 goes and the other 40 stay. Blocks of equal size go in the order listed above.
    for (Block& b : blocks) {
        if (total <= maxMetadataBytes) break;
        metadata.warnings.push_back(std::string(b.name) + " (" + std::to_string(b.size) + " bytes) is dropped: " +
                                    "a picture's metadata hold at most " + std::to_string(maxMetadataBytes >> 20) +
                                    " MB in all (the metadata limit)");
        b.drop();
        total -= b.size;
    }
}

Metadata metadataForWriting(const Metadata& metadata, std::int32_t width, std::int32_t height) {
    Metadata out = metadata;
    // Only EXIF repeats the picture's size and orientation in a form mended here; it comes out
    // empty if it was faulty.
    out.exif = exifForWriting(metadata.exif, width, height);
    return out;
}

std::string iccProfileName(const std::vector<std::uint8_t>& profile) {
    const std::uint8_t* p = profile.data();
    const std::size_t size = profile.size();
    // The 128-byte profile header and the tag count that follows it.
    if (size < 132) return {};
    const std::uint32_t tags = bigEndian32(p + 128);
    // Bounded by the profile's size as well as by the count, which may claim more entries than
    // there are. The 64-bit index keeps 12 * (i + 1) from wrapping.
    for (std::uint64_t i = 0; i < tags && 132 + 12 * (i + 1) <= size; ++i) {
        const std::uint8_t* entry = p + 132 + 12 * i;
        if (std::memcmp(entry, "desc", 4) != 0) continue;
        const std::uint64_t offset = bigEndian32(entry + 4), length = bigEndian32(entry + 8);
        // The sum is made in 64 bits and cannot wrap. The 12 bytes cover the type, the reserved
        // word and the field read at tag + 8.
        if (offset + length > size || length < 12) return {};
        const std::uint8_t* tag = p + offset;
        std::string name;
        if (std::memcmp(tag, "desc", 4) == 0) {
            const std::uint64_t count = bigEndian32(tag + 8);
            if (count > length - 12) return {};
            // 7-bit by the standard; other bytes read as Latin-1, so the name stays UTF-8.
            for (std::uint64_t k = 0; k < count && tag[12 + k]; ++k) appendUtf8(name, tag[12 + k]);
        } else if (std::memcmp(tag, "mluc", 4) == 0 && length >= 28) {
            // The first record's UTF-16BE text.
            const std::uint64_t records = bigEndian32(tag + 8);
            // The record's offset counts from the start of the tag, not of the profile, so it is
            // checked against the tag's length.
            const std::uint64_t textLength = bigEndian32(tag + 20), textOffset = bigEndian32(tag + 24);
            if (records == 0 || textOffset + textLength > length) return {};
            // An odd last byte is left out, as it is only half a unit.
            for (std::uint64_t k = 0; k + 1 < textLength; k += 2) {
                const std::uint32_t c = (std::uint32_t{tag[textOffset + k]} << 8) | tag[textOffset + k + 1];
                if (c == 0) break;
                // Surrogates are not joined, so a character outside the 16-bit range shows as two
                // question marks and the name stays valid UTF-8.
                appendUtf8(name, c >= 0xd800 && c < 0xe000 ? '?' : c);
            }
        }
        while (!name.empty() && (name.back() == ' ' || name.back() == '\n')) name.pop_back();
        return name;
    }
    return {};
}

}  // namespace img::codec
