#pragma once
#include <cstdint>
#include <vector>

namespace img::codec {

// The XMP packet without the properties that say where the picture was
// taken: exif:GPS* (latitude, longitude, altitude, ...), photoshop:City,
// State and Country, Iptc4xmpCore:Location and CountryCode,
// Iptc4xmpExt:LocationCreated and LocationShown; each as an attribute or
// as an element, under whatever prefix the packet binds the namespace to.
// The rest of the packet is kept byte for byte.
void removeXmpLocation(std::vector<std::uint8_t>& xmp);

}  // namespace img::codec
