// What the recognizers keep between finds during a run: one owner for every memo of
// the formats. Each memo is keyed by the generation of the bytes it learned from
// (FieldReader::generation()), so another file, or the same file at another size,
// never answers from old bytes.
#pragma once

#include <memory>

#include "formats/core/chain_memory.hpp"
#include "formats/sampled/flac.hpp"
#include "formats/sequenced/game_music_memory.hpp"
#include "formats/trackers/it.hpp"
#include "formats/sampled/mpeg_audio.hpp"
#include "formats/sampled/ogg.hpp"
#include "formats/trackers/oktalyzer.hpp"
#include "formats/trackers/ptm.hpp"
#include "formats/trackers/ult_track_index.hpp"
#include "formats/trackers/xm.hpp"

namespace tunedrg {

class S3mWalkMemory;

struct FormatMemory {
    FormatMemory();
    ~FormatMemory();
    FormatMemory(const FormatMemory&) = delete;
    FormatMemory& operator=(const FormatMemory&) = delete;

    ChainMemory midiTrackChains;
    ChainMemory voiceBlockChains;
    ChainMemory waveDataChunks;               // the first data chunk reached from a RIFF chunk
    std::unique_ptr<S3mWalkMemory> s3mWalks;  // large tables: kept off the stack
    OktalyzerChunkMemory oktalyzerChunks;
    ItBlockMemory itBlocks;
    XmWalkMemory xmWalks;
    XmChainMemory xmChains;
    XmStepBudget xmSteps;
    PtmPatternMemory ptmPatterns;
    UltTrackIndex ultTracks;
    GameMusicMemory gameMusic;
    std::unique_ptr<OggWalkMemory> oggWalks = std::make_unique<OggWalkMemory>();
    std::unique_ptr<FrameRunMemory> mpegFrameRuns = std::make_unique<FrameRunMemory>();
    std::unique_ptr<FlacFrameMemory> flacFrames = std::make_unique<FlacFrameMemory>();
    std::unique_ptr<FlacMetadataMemory> flacMetadata = std::make_unique<FlacMetadataMemory>();
};

}  // namespace tunedrg
