// Layout of the demo data file.
//
// The scanner tries the signature slots in table order within each 32 KiB chunk, so a
// signature of an early slot hides any find of a later slot in front of it in the same
// chunk. The pieces therefore stand in slot order (STM, S3M, MOD tags, MTM, RIFF, MThd,
// Creative Voice File): every pass then meets the next piece first, and every piece is
// found.
#include "demo_data.hpp"

#include "fixtures.hpp"
#include "tunes.hpp"

namespace tunedrg::demo {

namespace {

void append(DemoData& demo, const Bytes& bytes) {
    demo.bytes.insert(demo.bytes.end(), bytes.begin(), bytes.end());
}

void appendPiece(DemoData& demo, std::string kind, int slot, Bytes bytes, std::string extension,
                 Bytes expectedCopy = {}) {
    if (expectedCopy.empty()) expectedCopy = bytes;
    DemoPiece piece{std::move(kind),        slot, demo.bytes.size(), std::move(bytes), std::move(extension),
                    std::move(expectedCopy)};
    append(demo, piece.bytes);
    demo.pieces.push_back(std::move(piece));
}

// Copies of a module with the TZ tag get the tag's "TZ " rewritten to "CHN".
Bytes withChnTag(Bytes module) {
    module[1081] = 'C';
    module[1082] = 'H';
    module[1083] = 'N';
    return module;
}

}  // namespace

DemoData buildDemoData() {
    DemoData demo;
    append(demo, test::filler(3000, 1));
    appendPiece(demo, "STM module", 1, test::makeTuneStm("tunedrg demo stm"), ".stm");
    append(demo, test::filler(1500, 2));
    appendPiece(demo, "S3M module", 2, test::makeTuneS3m("tunedrg demo song, s3m"), ".s3m");
    append(demo, test::filler(2222, 3));
    // The control bytes 0Eh show as the DOS glyph of a note in the report.
    appendPiece(demo, "4-channel MOD", 3, test::makeTuneMod("\x0E tunedrg demo \x0E", "M.K.", 4), ".mod");
    append(demo, test::filler(900, 4));
    appendPiece(demo, "6-channel MOD", 4, test::makeTuneMod("six channels", "6CHN", 6), ".mod");
    append(demo, test::filler(1717, 5));
    const Bytes tzModule = test::makeTuneMod("twilight zone tag", "8TZ ", 8);
    appendPiece(demo, "MOD with the TZ tag", 6, tzModule, ".mod", withChnTag(tzModule));
    append(demo, test::filler(1200, 6));
    appendPiece(demo, "MTM module", 7, test::makeTuneMtm("multitracker tune"), ".mtm");
    append(demo, test::filler(3000, 7));
    appendPiece(demo, "wave", 14, test::makeWave(8000), ".wav");
    append(demo, test::filler(1234, 8));
    appendPiece(demo, "MIDI file", 15, test::makeMidi({20}), ".mid");
    append(demo, test::filler(999, 9));
    appendPiece(demo, "voice file", 16, test::makeVoc(8000), ".voc");
    append(demo, test::filler(2500, 10));
    return demo;
}

}  // namespace tunedrg::demo
