// End to end: a wave, a voice file and a MIDI file among other bytes, answered y.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "support/cli.hpp"
#include "support/transcript.hpp"

namespace tunedrg::test {
namespace {

TEST(PipelineSmoke, ThreeSoundsAreReportedAndCopiedExactly) {
    ScratchDir dir;
    const Bytes wave = makeWave(200);
    const Bytes voc = makeVoc(300);
    const Bytes midi = makeMidi({40, 60});
    // Slot order outranks file order within a chunk, so the sounds stand in slot order.
    const Bytes data = concat({filler(1000), wave, filler(333), midi, filler(77), voc, filler(500)});
    dir.write("GAME.DAT", data);

    const CliResult result = runCli({.arguments = {"*.dat"}, .input = "y\ny\ny\n", .workDir = dir.path()});

    const std::size_t waveAt = 1000;
    const std::size_t midiAt = waveAt + wave.size() + 333;
    const std::size_t vocAt = midiAt + midi.size() + 77;
    Transcript expected;
    expected.file("GAME.DAT").spin().soundFind(kWaveHeader, wave.size(), waveAt).writing("mus_0.wav");
    expected.spin().soundFind(kMidiHeader, midi.size(), midiAt).writing("mus_1.mid");
    expected.spin().soundFind(kVocHeader, voc.size(), vocAt).writing("mus_2.voc");
    expected.spin().endFile();
    EXPECT_EQ(result.output, expected.str());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(dir.read("mus_0.wav"), wave);
    EXPECT_EQ(dir.read("mus_1.mid"), midi);
    EXPECT_EQ(dir.read("mus_2.voc"), voc);
    EXPECT_EQ(dir.read("GAME.DAT"), data);
}

}  // namespace
}  // namespace tunedrg::test
