#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a HEIF file's item boxes say of its primary picture, read before
// libheif decodes anything: a grid or overlay is made of the pictures its
// 'dimg' references name, and libheif finds a broken reference only after
// it has decoded every tile before it onto the canvas.
namespace img::codec {

struct HeifItems {
    std::uint32_t primary = 0;
    // The primary item's type ("grid", "iovl", "hvc1", "av01", ...), empty
    // where the boxes do not say.
    std::string type;
    // The items its 'dimg' references name, in their order.
    std::vector<std::uint32_t> references;
    // The size a grid's own description gives its canvas (which libheif
    // makes whatever the item's 'ispe' says); 0 where there is none.
    std::int64_t gridWidth = 0, gridHeight = 0;
    // Every item the file declares, by ID, with its type.
    std::vector<std::pair<std::uint32_t, std::string>> items;

    // The type of an item, empty where the file declares no such item.
    std::string typeOf(std::uint32_t id) const;
};

// The boxes are hostile data: every length is checked; what cannot be read
// is left empty, for libheif to refuse with its own reason.
HeifItems heifItems(const std::uint8_t* data, std::size_t size);

// True where the file ends inside one of its top-level boxes (a header, or
// the length a box declares): a file cut short, whatever libheif calls it.
bool heifBoxesCut(const std::uint8_t* data, std::size_t size);

}  // namespace img::codec
