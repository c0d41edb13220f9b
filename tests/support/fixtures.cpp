// Fixture builders.
#include "support/fixtures.hpp"

namespace tunedrg::test {

Bytes makeWave(std::uint32_t dataLength) {
    ByteBuilder b;
    // The RIFF length counts what follows its own field, so it is the 44 header bytes minus 8,
    // plus the data: 36 + 64 = 100 in a file of 108 bytes.
    b.bytes("RIFF").le32(36 + dataLength).bytes("WAVE");
    b.bytes("fmt ").le32(16).le16(1).le16(1).le32(8000).le32(8000).le16(1).le16(8);
    b.bytes("data").le32(dataLength);
    // A square wave around the 8-bit midpoint: eight samples of 168, then eight of 88.
    for (std::uint32_t i = 0; i < dataLength; ++i) b.u8(static_cast<std::uint8_t>(128 + ((i % 16) < 8 ? 40 : -40)));
    return b.build();
}

Bytes makeRiff(std::uint32_t lengthField, std::size_t totalSize, std::string_view form) {
    ByteBuilder b(totalSize, 0x11);
    b.at(0).bytes("RIFF").le32(lengthField).bytes(form);
    return b.resize(totalSize).build();
}

Bytes makeVoc(std::uint32_t bodyLength) {
    ByteBuilder b;
    // The check word is the complement of the version plus 0x1234, cut to 16 bits: 0xFEF5 + 0x1234
    // gives 0x1129.
    b.bytes("Creative Voice File").u8(0x1A).le16(26).le16(0x010A).le16(static_cast<std::uint16_t>(~0x010A + 0x1234));
    b.u8(1).le24(bodyLength);
    // A body of 0 or 1 byte has no room for both the rate and the codec byte, so it is zeros
    // alone.
    if (bodyLength >= 2) {
        b.u8(156).u8(0);  // 10 kHz, 8-bit unsigned PCM
        for (std::uint32_t i = 2; i < bodyLength; ++i) b.u8(static_cast<std::uint8_t>((i % 20) < 10 ? 0xA0 : 0x60));
    } else {
        b.fill(bodyLength, 0);
    }
    b.u8(0);
    return b.build();
}

Bytes makeMidi(std::vector<std::uint32_t> trackLengths) {
    ByteBuilder b;
    b.bytes("MThd").be32(6).be16(trackLengths.size() > 1 ? 1 : 0).be16(static_cast<std::uint16_t>(trackLengths.size())).be16(96);
    for (const std::uint32_t length : trackLengths) {
        b.bytes("MTrk").be32(length);
        // Note on, note off after a quarter note, end of track; the rest is padded
        // with zero-delta no-op meta events (text of length 0) where there is room.
        Bytes track = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40};
        while (track.size() + 4 + 3 <= length) track.insert(track.end(), {0x00, 0xFF, 0x01, 0x00});
        // With length 20, two fillers bring the track from 8 to 16 bytes, and these four end it
        // exactly at 20.
        track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        track.resize(length, 0);
        b.bytes(track);
    }
    return b.build();
}

}  // namespace tunedrg::test
