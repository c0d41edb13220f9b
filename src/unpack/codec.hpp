// The kinds of compressed data /UNPACK decodes, and which of them this build has a
// library for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tunedrg::unpack {

enum class Codec : std::uint8_t {
    Stored,   // the bytes as they are (a zip member of method 0, LHA -lh0-)
    Deflate,  // raw deflate (zip method 8, the body of gzip and zlib streams)
    Bzip2,    // a bzip2 stream, with its own "BZh" header
    ZipLzma,  // zip method 14: LZMA1 after a 4-byte version and properties header
    Xz,       // an xz stream, with its own header
    Zstd,     // a zstd frame, with its own header
    Lha,      // an LHA body, -lh0- to -lh7- (the CRC-16 comes from the library)
};

// The library that decodes it was found when the program was built.
constexpr bool isBuilt(Codec codec) {
    switch (codec) {
    case Codec::Stored:
        return true;
    case Codec::Deflate:
#ifdef TUNEDRG_HAVE_ZLIB
        return true;
#else
        return false;
#endif
    case Codec::Bzip2:
#ifdef TUNEDRG_HAVE_BZIP2
        return true;
#else
        return false;
#endif
    case Codec::ZipLzma:
    case Codec::Xz:
#ifdef TUNEDRG_HAVE_LZMA
        return true;
#else
        return false;
#endif
    case Codec::Zstd:
#ifdef TUNEDRG_HAVE_ZSTD
        return true;
#else
        return false;
#endif
    case Codec::Lha:
#ifdef TUNEDRG_HAVE_LHASA
        return true;
#else
        return false;
#endif
    }
    return false;
}

// The streams this build cannot decode for want of their library, for the usage
// text: "xz, zip LZMA, zstd"; empty when every library was found.
std::string decodersMissing();

// The codec's name in reports and listings: "deflate", "bzip2", "lzma", ...
std::string_view codecName(Codec codec);

}  // namespace tunedrg::unpack
