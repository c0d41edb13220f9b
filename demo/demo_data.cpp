// Layout of the demo data file.
//
// The scanner tries the signature slots in table order within each 32 KiB chunk, so a
// signature of an early slot hides any find of a later slot in front of it in the same
// chunk. The pieces therefore stand in slot order (STM, S3M, MOD tags, MTM, RIFF, MThd,
// Creative Voice File): every pass then meets the next piece first, and every piece is
// found.
#include "demo_data.hpp"

#include "fixtures.hpp"

namespace tunedrg::demo {

namespace {

void append(DemoData& demo, const Bytes& bytes) {
    demo.bytes.insert(demo.bytes.end(), bytes.begin(), bytes.end());
}

void appendPiece(DemoData& demo, std::string kind, Bytes bytes, std::string extension,
                 Bytes expectedCopy = {}) {
    if (expectedCopy.empty()) expectedCopy = bytes;
    DemoPiece piece{std::move(kind), demo.bytes.size(), std::move(bytes), std::move(extension),
                    std::move(expectedCopy)};
    append(demo, piece.bytes);
    demo.pieces.push_back(std::move(piece));
}

}  // namespace

DemoData buildDemoData() {
    DemoData demo;
    append(demo, test::filler(3000, 1));
    appendPiece(demo, "wave", test::makeWave(8000), ".wav");
    append(demo, test::filler(1234, 2));
    appendPiece(demo, "MIDI", test::makeMidi({20}), ".mid");
    append(demo, test::filler(999, 3));
    appendPiece(demo, "voice", test::makeVoc(8000), ".voc");
    append(demo, test::filler(2500, 4));
    return demo;
}

}  // namespace tunedrg::demo
