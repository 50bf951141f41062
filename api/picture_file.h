#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/replace_file.h"
#include "image/io.hpp"
#include "image/picture.hpp"

namespace img::tiles {
class Pyramid;
}

namespace img::api {

// What a picture read tells the chain: its format, metadata, frames and
// warnings (moved out of decoded); and what a chain's write of info
// carries, its colour type too (a write outside a chain leaves PNM's form
// to the colours: the picture may have changed since it was read).
void tellRead(codec::Decoded& decoded, PictureInfo& info);
codec::Metadata metadataFor(const PictureInfo& info);
// The write's settings and frames from info; a file's path, where given,
// leads each warning of the write.
codec::WriteOptions writeOptionsFor(const PictureInfo& info, const char* path = nullptr);
// A chain's last picture to its stream or bytes, in info's format.
void writeChainPicture(const Image& image, codec::ByteSink& out, const PictureInfo& info);
std::vector<std::uint8_t> encodeChainPicture(const Image& image, const PictureInfo& info);

// A chain's reads, from a file, a stream or bytes, the reader's warnings
// left unnamed for the chain to tell (api/chain.h).
ImagePtr readChainFile(const char* path, PictureInfo& info, const ReadHint& next);
ImagePtr readChainStream(std::FILE* stream, const std::string& name, PictureInfo& info, const ReadHint& next);
ImagePtr readChainBytes(const void* data, std::size_t size, PictureInfo& info, const ReadHint& next);

// The files a chain's -o write, replaced only once the whole chain has
// run: a chain that fails anywhere leaves every one of them as it was. Each
// picture is written at its -o (so a picture its format cannot hold fails
// there) into a temporary file beside its target, renamed over it by
// commit(); the temporary files of a chain that fails are removed.
class ChainOutputs {
public:
    // Writes the picture in the format of the path's extension.
    void add(const Image& image, const char* path, const PictureInfo& info);
    // The same with the file's bytes from write, given the path's format,
    // as they come (a chain's rows).
    void add(const char* path, const std::function<void(codec::Format format, std::FILE* stream)>& write);
    // A pyramid of -tiles, written already, put in place in its turn.
    void add(std::unique_ptr<tiles::Pyramid> pyramid);
    // The picture an earlier -o of the chain wrote to this path, read back
    // (the file itself still holds the old one, and the reader's warnings
    // are left for the chain to tell); null if none.
    ImagePtr read(const char* path, PictureInfo& info, const ReadHint& next) const;
    // Replaces the files in the order of their -o.
    void commit();

private:
    struct Output {
        std::string canonical;
        std::unique_ptr<codec::StagedFile> file;
        std::shared_ptr<tiles::Pyramid> pyramid;  // or this
    };
    std::vector<Output> outputs_;
};

}  // namespace img::api
