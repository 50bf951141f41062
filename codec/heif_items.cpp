#include "codec/heif_items.h"

#include <cstring>

namespace img::codec {

namespace {

// A run of boxes within [at, end), each read whole or not at all.
struct Reader {
    const std::uint8_t* data;
    std::size_t end;

    bool has(std::size_t at, std::size_t n) const { return at <= end && n <= end - at; }
    std::uint32_t u16(std::size_t at) const { return std::uint32_t{data[at]} << 8 | data[at + 1]; }
    std::uint32_t u32(std::size_t at) const { return u16(at) << 16 | u16(at + 2); }
    // An item ID of a box whose version picks 16 or 32 bits.
    std::uint32_t id(std::size_t at, bool wide) const { return wide ? u32(at) : u16(at); }
};

struct Box {
    std::string type;
    std::size_t body, end;  // the bytes after the header, and the box's end
};

// The length and the header's size that the box at `at` declares (a length
// of 0 runs to the end); false where its header does not fit.
bool boxHeader(const Reader& r, std::size_t at, std::uint64_t& size, std::size_t& header) {
    if (!r.has(at, 8)) return false;
    size = r.u32(at);
    header = 8;
    if (size == 1) {
        if (!r.has(at, 16)) return false;
        size = std::uint64_t{r.u32(at + 8)} << 32 | r.u32(at + 12);
        header = 16;
    } else if (size == 0) {
        size = r.end - at;
    }
    return true;
}

// The box at `at`, false where its header or its length does not fit.
bool boxAt(const Reader& r, std::size_t at, Box& box) {
    std::uint64_t size = 0;
    std::size_t header = 0;
    if (!boxHeader(r, at, size, header) || size < header || size > r.end - at) return false;
    box = {std::string(reinterpret_cast<const char*>(r.data + at + 4), 4), at + header,
           at + static_cast<std::size_t>(size)};
    return true;
}

template <class Visit>
void eachBox(const Reader& r, std::size_t from, std::size_t to, Visit visit) {
    Box box;
    for (std::size_t at = from; at < to && boxAt(Reader{r.data, to}, at, box); at = box.end) visit(box);
}

void readItemInfo(const Reader& r, const Box& iinf, HeifItems& out) {
    if (!r.has(iinf.body, 4)) return;
    const bool wide = r.data[iinf.body] != 0;
    const std::size_t first = iinf.body + 4 + (wide ? 4 : 2);
    eachBox(r, first, iinf.end, [&](const Box& infe) {
        if (infe.type != "infe" || !r.has(infe.body, 4)) return;
        const int version = r.data[infe.body];
        const std::size_t at = infe.body + 4;
        if (version == 2 && r.has(at, 8))
            out.items.emplace_back(r.u16(at), std::string(reinterpret_cast<const char*>(r.data + at + 4), 4));
        else if (version == 3 && r.has(at, 10))
            out.items.emplace_back(r.u32(at), std::string(reinterpret_cast<const char*>(r.data + at + 6), 4));
    });
}

void readReferences(const Reader& r, const Box& iref, HeifItems& out) {
    if (!r.has(iref.body, 4)) return;
    const bool wide = r.data[iref.body] != 0;
    const std::size_t idSize = wide ? 4 : 2;
    eachBox(r, iref.body + 4, iref.end, [&](const Box& reference) {
        if (reference.type != "dimg" || !r.has(reference.body, idSize + 2)) return;
        if (r.id(reference.body, wide) != out.primary) return;
        const std::size_t count = r.u16(reference.body + idSize);
        const std::size_t at = reference.body + idSize + 2;
        if (!Reader{r.data, reference.end}.has(at, count * idSize)) return;
        for (std::size_t k = 0; k < count; ++k) out.references.push_back(r.id(at + k * idSize, wide));
    });
}

// A field of 0, 4 or 8 bytes, as iloc sizes them; false where it does not fit.
bool field(const Reader& r, std::size_t& at, unsigned bytes, std::uint64_t& value) {
    value = 0;
    if (bytes != 0 && bytes != 4 && bytes != 8) return false;
    if (!r.has(at, bytes)) return false;
    for (unsigned k = 0; k < bytes; ++k) value = value << 8 | r.data[at + k];
    at += bytes;
    return true;
}

// Where the first extent of an item's data lies: an offset in the file
// (construction 0) or in the idat box (1); false where iloc does not say.
bool firstExtent(const Reader& r, const Box& iloc, std::uint32_t item, std::uint64_t& offset, int& construction) {
    if (!r.has(iloc.body, 8)) return false;
    const int version = r.data[iloc.body];
    if (version > 2) return false;
    const unsigned offsetSize = r.data[iloc.body + 4] >> 4, lengthSize = r.data[iloc.body + 4] & 15;
    const unsigned baseSize = r.data[iloc.body + 5] >> 4, indexSize = version ? (r.data[iloc.body + 5] & 15u) : 0u;
    std::size_t at = iloc.body + 6;
    std::uint64_t count = 0;
    if (version < 2) {
        if (!r.has(at, 2)) return false;
        count = r.u16(at);
        at += 2;
    } else if (!field(r, at, 4, count)) {
        return false;
    }
    for (std::uint64_t k = 0; k < count; ++k) {
        std::uint64_t id = 0, base = 0, extents = 0, ignored = 0;
        if (version < 2) {
            if (!r.has(at, 2)) return false;
            id = r.u16(at);
            at += 2;
        } else if (!field(r, at, 4, id)) {
            return false;
        }
        int method = 0;
        if (version) {
            if (!r.has(at, 2)) return false;
            method = r.data[at + 1] & 15;
            at += 2;
        }
        if (!r.has(at, 2)) return false;
        at += 2;  // the data reference
        if (!field(r, at, baseSize, base) || !r.has(at, 2)) return false;
        extents = r.u16(at);
        at += 2;
        for (std::uint64_t e = 0; e < extents; ++e) {
            std::uint64_t extentOffset = 0;
            if (!field(r, at, indexSize, ignored) || !field(r, at, offsetSize, extentOffset) ||
                !field(r, at, lengthSize, ignored))
                return false;
            if (id == item && e == 0) {
                offset = base + extentOffset;
                construction = method;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string HeifItems::typeOf(std::uint32_t id) const {
    for (const auto& [item, itemType] : items)
        if (item == id) return itemType;
    return {};
}

HeifItems heifItems(const std::uint8_t* data, std::size_t size) {
    HeifItems out;
    const Reader r{data, size};
    eachBox(r, 0, size, [&](const Box& meta) {
        if (meta.type != "meta" || !r.has(meta.body, 4)) return;
        Box iref{}, iloc{}, idat{};
        bool haveReferences = false, haveLocations = false, haveData = false;
        eachBox(r, meta.body + 4, meta.end, [&](const Box& box) {
            if (box.type == "pitm" && r.has(box.body, 4)) {
                const bool wide = r.data[box.body] != 0;
                if (r.has(box.body + 4, wide ? 4 : 2)) out.primary = r.id(box.body + 4, wide);
            } else if (box.type == "iinf") {
                readItemInfo(r, box, out);
            } else if (box.type == "iref") {
                iref = box;
                haveReferences = true;
            } else if (box.type == "iloc") {
                iloc = box;
                haveLocations = true;
            } else if (box.type == "idat") {
                idat = box;
                haveData = true;
            }
        });
        // The references are the primary item's: read once it is known.
        if (haveReferences) readReferences(r, iref, out);
        // A grid's description: version, flags, rows and columns less one,
        // then its canvas's width and height in 16 bits, or 32 with flag 1.
        std::uint64_t offset = 0;
        int construction = 0;
        if (!haveLocations || out.typeOf(out.primary) != "grid" ||
            !firstExtent(r, iloc, out.primary, offset, construction))
            return;
        std::size_t at = 0;
        if (construction == 0 && offset <= size) at = static_cast<std::size_t>(offset);
        else if (construction == 1 && haveData && offset <= idat.end - idat.body) at = idat.body + static_cast<std::size_t>(offset);
        else return;
        if (!r.has(at, 8)) return;
        const bool wide = (r.data[at + 1] & 1) != 0;
        if (wide && r.has(at, 12)) {
            out.gridWidth = r.u32(at + 4);
            out.gridHeight = r.u32(at + 8);
        } else if (!wide) {
            out.gridWidth = r.u16(at + 4);
            out.gridHeight = r.u16(at + 6);
        }
    });
    out.type = out.typeOf(out.primary);
    return out;
}

bool heifBoxesCut(const std::uint8_t* data, std::size_t size) {
    const Reader r{data, size};
    // A box's type is four printable characters; bytes that are none are damage.
    const auto named = [&](std::size_t at) {
        for (std::size_t k = at + 4; k < at + 8; ++k)
            if (data[k] < 0x20 || data[k] > 0x7e) return false;
        return true;
    };
    for (std::size_t at = 0; at < size;) {
        std::uint64_t length = 0;
        std::size_t header = 0;
        if (!boxHeader(r, at, length, header)) return true;
        if (!named(at)) return false;
        if (length < header) return false;  // damaged, not cut
        if (length > size - at) return true;
        at += static_cast<std::size_t>(length);
    }
    return false;
}

}  // namespace img::codec
