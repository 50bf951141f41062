# The sources of codec/: the formats of our own (BMP, PNM), detection,
# reading, writing and metadata. The formats whose library is found, and the
# platform's file replacement, are added by cmake/codecs.cmake and
# cmake/optional_codecs.cmake.
# A new file is one more line here.
set(IMAGE_CODEC_SOURCES
  codec/bmp/bgr_rows.cpp
  codec/bmp/bit_fields.cpp
  codec/bmp/bmp_codec.cpp
  codec/bmp/bmp_header.cpp
  codec/bmp/bmp_input.cpp
  codec/bmp/palette.cpp
  codec/bmp/read_bmp.cpp
  codec/bmp/rle.cpp
  codec/bmp/row_blocks.cpp
  codec/bmp/write_bmp.cpp
  codec/bmp/write_indexed.cpp
  codec/byte_io.cpp
  codec/codec_error.cpp
  codec/colours.cpp
  codec/exif.cpp
  codec/exif_edit.cpp
  codec/format_names.cpp
  codec/library_lines.cpp
  codec/metadata.cpp
  codec/open_file.cpp
  codec/orientation.cpp
  codec/palette.cpp
  codec/picture_rows.cpp
  codec/pnm.cpp
  codec/read.cpp
  codec/redirected_file.cpp
  codec/registry.cpp
  codec/svg.cpp
  codec/temporary_file.cpp
  codec/write.cpp
  codec/xmp_edit.cpp
)
