// The stream headers' rows.
#include "unpack/stream_format.hpp"

namespace tunedrg {

namespace {

using namespace std::string_view_literals;
using unpack::StreamMemory;

// One recognizer per header kind: the judgement, kept for the loop. The scan moves on
// by one byte either way: a stream's compressed bytes are scanned as bytes too, and
// a header found inside them (a chance one, or a stream quoted by another) is judged
// on its own.
template <auto judge>
Verdict recognizeStream(FieldReader& reader, StreamMemory& memory) {
    const std::optional<unpack::StreamHeader> header = judge(reader);
    if (!header) return missingField(reader, 1);
    memory.remember(reader.generation(), reader.find(), *header);
    return Verdict::stream(1);
}

// zlib headers: CMF 78h (deflate with a 32 KiB window, what every zlib writer but a
// tuned one uses) with each of the four FLG bytes that make its check bits and ask for
// no preset dictionary; confirmed by the first bytes of their deflate stream, since
// chance makes such a header in every 16 KiB of random bytes. The gzip magic of one game engine's groups is
// 1E 8C.
constexpr FormatRow kFormatRows[] = {
    {"PK\x03\x04"sv, judgedBy<recognizeStream<unpack::judgeZip>>},
    {SearchPattern("\x1F\x8B\x08"sv).confirmedBy(unpack::gzipHeaderMayBegin),
     judgedBy<recognizeStream<unpack::judgeGzip>>},
    {SearchPattern("\x1E\x8C\x08"sv).confirmedBy(unpack::gzipHeaderMayBegin),
     judgedBy<recognizeStream<unpack::judgeGzip>>},
    {SearchPattern("\x78\x01"sv).confirmedBy(unpack::zlibStreamMayBegin),
     judgedBy<recognizeStream<unpack::judgeZlib>>},
    {SearchPattern("\x78\x5E"sv).confirmedBy(unpack::zlibStreamMayBegin),
     judgedBy<recognizeStream<unpack::judgeZlib>>},
    {SearchPattern("\x78\x9C"sv).confirmedBy(unpack::zlibStreamMayBegin),
     judgedBy<recognizeStream<unpack::judgeZlib>>},
    {SearchPattern("\x78\xDA"sv).confirmedBy(unpack::zlibStreamMayBegin),
     judgedBy<recognizeStream<unpack::judgeZlib>>},
    {"\xFD"
     "7zXZ\x00"sv,
     judgedBy<recognizeStream<unpack::judgeXz>>},
    {SearchPattern("BZh"sv).confirmedBy(unpack::bzip2HeaderMayBegin),
     judgedBy<recognizeStream<unpack::judgeBzip2>>},
    {"\x28\xB5\x2F\xFD"sv, judgedBy<recognizeStream<unpack::judgeZstd>>},
    {SearchPattern("-lh"sv).confirmedBy(unpack::lhaHeaderMayBegin),
     judgedBy<recognizeStream<unpack::judgeLha>>},
};

}  // namespace

constinit const FormatDescriptor kStreamFormat =
    describeFormat<StreamMemory>("stream", kFormatRows, std::span<const FormatSwitch>{});

}  // namespace tunedrg
