// The baseline of the /UNPACK rows: zlib alone decoding the bytes tunedrg decodes in
// the same input, under the same limits, into a buffer that is thrown away.
//   decode_alone gzip FILE       the gzip members one after the other from offset 0
//                                (10-byte headers), each to its end or to the ratio
//                                limit, all to the file's allowance; the next member
//                                is the next gzip magic behind where one stopped
//   decode_alone zip-chain FILE  the deflate member of the zip local header at 0, then
//                                the one at 0 of its decoded bytes, four deep
// Prints the bytes decoded.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "unpack/limits.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const char* path) {
    Bytes bytes;
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) return bytes;
    std::uint8_t block[1 << 16];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;)
        bytes.insert(bytes.end(), block, block + got);
    std::fclose(in);
    return bytes;
}

// Raw deflate from data[at...], at most most bytes; appends them to kept when given.
// Returns the bytes decoded and sets end behind the stream.
std::int64_t inflateFrom(const Bytes& data, std::size_t at, std::int64_t most, Bytes* kept,
                         std::size_t& end) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return 0;
    static std::uint8_t out[1 << 16];
    stream.next_in = const_cast<Bytef*>(data.data() + at);
    stream.avail_in = static_cast<uInt>(data.size() - at);
    std::int64_t decoded = 0;
    for (int result = Z_OK; result == Z_OK && decoded < most;) {
        stream.next_out = out;
        stream.avail_out = sizeof out;
        result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = sizeof out - stream.avail_out;
        decoded += static_cast<std::int64_t>(produced);
        if (kept != nullptr) kept->insert(kept->end(), out, out + produced);
        const std::int64_t compressed = static_cast<std::int64_t>(stream.total_in);
        if (!tunedrg::unpack::withinRatio(decoded, compressed)) break;
    }
    end = at + stream.total_in;
    inflateEnd(&stream);
    return decoded;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: decode_alone gzip|zip-chain FILE\n");
        return 2;
    }
    const std::string mode = argv[1];
    Bytes data = readFile(argv[2]);
    std::int64_t total = 0;
    if (mode == "gzip") {
        std::int64_t allowance = tunedrg::unpack::fileDecodeBudget(static_cast<std::int64_t>(data.size()));
        for (std::size_t at = 0; at + 18 <= data.size() && allowance > 0;) {
            std::size_t end = at;
            const std::int64_t decoded = inflateFrom(data, at + 10, allowance, nullptr, end);
            total += decoded;
            allowance -= decoded;
            // The next member's header, as the scan finds it (a member the ratio
            // stopped leaves the rest of its bytes behind).
            at = end;
            while (at + 3 <= data.size() && !(data[at] == 0x1F && data[at + 1] == 0x8B && data[at + 2] == 8))
                ++at;
        }
    } else if (mode == "zip-chain") {
        for (int depth = 0; depth < tunedrg::unpack::kMostDepth && data.size() >= 30; ++depth) {
            const std::size_t dataAt = 30 + (data[26] | data[27] << 8) + (data[28] | data[29] << 8);
            Bytes decoded;
            std::size_t end = 0;
            total += inflateFrom(data, dataAt, tunedrg::unpack::kMostDecodedPerStream, &decoded, end);
            data.swap(decoded);
        }
    } else {
        return 2;
    }
    std::printf("%lld\n", static_cast<long long>(total));
    return 0;
}
