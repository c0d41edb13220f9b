// FastTracker 2 extended modules (XM), which start with their pattern.
//
// Module, from its first byte (the find); words little-endian, all unsigned:
//      0  17  "Extended Module: "           the pattern
//     17  20  title                         written on the label's line
//     37   1  1Ah                           not read
//     38  20  tracker name                  not read
//     58   2  version                       0104h, or the older layouts 0102h and 0103h
//     60   4  header size                   counted from offset 60
//     64   6  song length, restart, channels  not read
//     70   2  pattern count
//     72   2  instrument count
//     74      flags, tempo, speed, order table: not read
// At 60 + header size, version 0104h: the patterns, then the instruments, each with its
// sample headers and its sample data. Versions 0102h and 0103h: the instruments with
// their sample headers, then the patterns, then the data of every sample in turn.
//
// Pattern:
//     +0   4  header length                 the packed data starts behind it
//     +4   1  packing type                  not read
//     +5   2  rows (0102h: one byte)        not read
//     +7   2  packed data size (0102h: at +6)
// Instrument:
//     +0   4  header size                   the sample headers start behind it; 0: 263
//     +4  23  name, type                    not read
//    +27   2  sample count
//    +29      sample header size, key map, envelopes...: not read (sample headers are
//             40 bytes, as FastTracker 2 reads them, whatever the field says)
// Sample header, 40 bytes:
//     +0   4  length of the data in bytes
//     +4  10  loop start, loop length, volume, finetune: not read
//    +14   1  type                          bit 4: 16-bit
//    +15   2  panning, relative note        not read
//    +17   1  reserved                      ADh: ModPlug ADPCM data
//    +18  22  name                          not read
// Behind the last sample: the extension chunks and property blocks of ModPlug Tracker
// and OpenMPT (formats/openmpt_extensions.hpp).
#include "formats/trackers/xm.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "formats/core/byte_order.hpp"
#include "formats/trackers/openmpt_extensions.hpp"

namespace tunedrg {

namespace {

constexpr std::int64_t kTitleOffset = 17;
constexpr std::size_t kTitleLength = 20;
constexpr std::int64_t kVersionOffset = 58;
constexpr std::int64_t kHeaderSizeBase = 60;  // the header size counts from here
constexpr std::int64_t kPatternCountOffset = 70;
constexpr std::int64_t kInstrumentCountOffset = 72;
static_assert(kTitleOffset + static_cast<std::int64_t>(kTitleLength) + 1 + 20 == kVersionOffset);
static_assert(kVersionOffset + 2 == kHeaderSizeBase);
static_assert(kHeaderSizeBase + 4 + 2 + 2 + 2 == kPatternCountOffset);

constexpr std::uint16_t kVersion0102 = 0x0102;
constexpr std::uint16_t kVersion0103 = 0x0103;
constexpr std::uint16_t kVersion0104 = 0x0104;

constexpr std::int64_t kPackedSizeInPattern = 7;
constexpr std::int64_t kPackedSizeInPattern0102 = 6;  // the row count is one byte there
static_assert(4 + 1 + 2 == kPackedSizeInPattern && 4 + 1 + 1 == kPackedSizeInPattern0102);

constexpr std::int64_t kSampleCountInInstrument = 27;
constexpr std::int64_t kInstrumentFieldsEnd = kSampleCountInInstrument + 2;  // the least header size
// A header size of 0 stands for the whole 263-byte header, as OpenMPT reads it.
constexpr std::int64_t kFullInstrumentHeaderSize = 263;
static_assert(4 + 22 + 1 == kSampleCountInInstrument);

constexpr std::int64_t kSampleHeaderSize = 40;
constexpr std::int64_t kTypeInSample = 14;
constexpr std::int64_t kReservedInSample = 17;
constexpr std::size_t kSampleFieldsRead = 18;  // length to the reserved byte
static_assert(4 + 4 + 4 + 1 + 1 + 1 + 1 + 1 + 1 + 22 == kSampleHeaderSize);
static_assert(4 + 4 + 4 + 1 + 1 == kTypeInSample && kTypeInSample + 1 + 1 + 1 == kReservedInSample);

constexpr std::uint8_t kSixteenBitType = 0x10;
constexpr std::uint8_t kAdpcmMark = 0xAD;
constexpr std::int64_t kAdpcmTableSize = 16;

constexpr std::int64_t kRejectAdvance = 1;

// Where the walk of one find stands, and what it has counted so far.
struct XmWalk {
    FieldReader& reader;
    XmStepBudget& budget;
    std::uint16_t version;
    std::int64_t position;          // the next structure's first byte
    std::int64_t deferredData = 0;  // 0102h/0103h: sample data stored behind the patterns
    int samplesLeft = kXmMaxSamples;
    bool outOfSamples = false;  // the last step was rejected for the samples left, not by its bytes
    bool cut = false;           // the budget refused a step: the walk decided nothing
    std::int64_t ownSpent = 0;  // what its steps cost within the find's own allowance
    std::int64_t spent = 0;     // what they cost beyond it, from the budget

    // Pays for reading the structure at at: false when the budget refuses it.
    bool spend(std::int64_t at) {
        const std::int64_t cost = reader.held(at, 1) ? 1 : XmStepBudget::kFarStepCost;
        if (ownSpent + cost <= XmStepBudget::kStepsOfEveryFind) {
            ownSpent += cost;
            return true;
        }
        cut = !budget.spend(reader.find(), cost);
        if (!cut) spent += cost;
        return !cut;
    }
};

// Each walk step returns false when the find is rejected or a field is missing (the
// reader then says which).

// One pattern from walk.position.
bool stepPattern(XmWalk& walk) {
    const std::int64_t packedSizeAt =
        walk.version == kVersion0102 ? kPackedSizeInPattern0102 : kPackedSizeInPattern;
    const auto headerLength = walk.reader.le32(walk.position);
    if (!headerLength) return false;
    if (*headerLength < packedSizeAt + 2) return false;  // the header must hold its fields
    const auto packedSize = walk.reader.le16(walk.position + packedSizeAt);
    if (!packedSize) return false;
    walk.position += std::int64_t{*headerLength} + *packedSize;
    return walk.position <= walk.reader.fileSize();
}

// The sample headers of one instrument: returns the bytes of their data, or nothing.
// An instrument has up to 4,000 of them: they are read a block of headers at a time
// where the block lies inside the file, field by field where it does not, so that what
// a field read decides stays the same.
std::optional<std::int64_t> sampleDataOfInstrument(XmWalk& walk, std::int64_t headers, int samples) {
    constexpr int kHeadersPerRead = 64;
    std::array<std::uint8_t, kHeadersPerRead * kSampleHeaderSize> block;
    std::int64_t data = 0;
    for (int first = 0; first < samples; first += kHeadersPerRead) {
        const int inBlock = std::min(kHeadersPerRead, samples - first);
        const std::int64_t at = headers + kSampleHeaderSize * first;
        if (first > 0 && !walk.spend(at)) return std::nullopt;  // the step paid for the first block
        const std::int64_t fieldsEnd =
            kSampleHeaderSize * (inBlock - 1) + static_cast<std::int64_t>(kSampleFieldsRead);
        if (walk.reader.contains(at, fieldsEnd)) {
            if (!walk.reader.read(at, std::span(block).first(static_cast<std::size_t>(fieldsEnd))))
                return std::nullopt;
            for (int s = 0; s < inBlock; ++s) {
                const std::uint8_t* fields = block.data() + kSampleHeaderSize * s;
                data += xmSampleDataSize(le32(fields), fields[kTypeInSample], fields[kReservedInSample]);
            }
            continue;
        }
        for (int s = 0; s < inBlock; ++s) {
            std::array<std::uint8_t, kSampleFieldsRead> fields;
            if (!walk.reader.read(at + kSampleHeaderSize * s, fields)) return std::nullopt;
            data += xmSampleDataSize(le32(fields.data()), fields[kTypeInSample], fields[kReservedInSample]);
        }
    }
    return data;
}

// One instrument with its sample headers (and, from 0104h, its sample data) from
// walk.position.
bool stepInstrument(XmWalk& walk) {
    const auto sizeField = walk.reader.le32(walk.position);
    if (!sizeField) return false;
    const std::int64_t headerSize = *sizeField == 0 ? kFullInstrumentHeaderSize : std::int64_t{*sizeField};
    if (headerSize < kInstrumentFieldsEnd) return false;  // the header must hold its sample count
    const auto samples = walk.reader.le16(walk.position + kSampleCountInInstrument);
    if (!samples) return false;
    if (*samples > walk.samplesLeft) {
        walk.outOfSamples = true;
        return false;
    }
    walk.samplesLeft -= *samples;

    const std::int64_t headers = walk.position + headerSize;
    const auto data = sampleDataOfInstrument(walk, headers, *samples);
    if (!data) return false;
    walk.position = headers + kSampleHeaderSize * *samples;
    if (walk.version == kVersion0104) {
        walk.position += *data;
    } else {
        walk.deferredData += *data;
    }
    return walk.position <= walk.reader.fileSize();
}

// The links of the walk at a multiple of a span from where it began, and what the walk
// had added up to there: when it stands one span further, the span is remembered.
class SpanRecorder {
public:
    SpanRecorder(XmChainMemory& memory, XmChainMemory::Chain chain) : memory_(memory), chain_(chain) {}

    // The walk stands on a link, steps steps from where it began.
    void standOn(const XmWalk& walk, int steps) {
        const std::span<const int> spans = XmChainMemory::spansOf(chain_);
        for (int level = 0; level < static_cast<int>(spans.size()); ++level) {
            const int span = spans[static_cast<std::size_t>(level)];
            if (steps % span != 0) continue;
            Anchor& anchor = anchors_[static_cast<std::size_t>(level)];
            if (anchor.valid && steps - anchor.steps == span) {
                memory_.remember(chain_, anchor.link, level,
                                 {.to = walk.position,
                                  .deferred = walk.deferredData - anchor.deferred,
                                  .samples = anchor.samplesLeft - walk.samplesLeft});
            }
            anchor = {true, steps, walk.position, walk.deferredData, walk.samplesLeft};
        }
    }

    // The step after steps steps broke by its bytes: from each link the walk keeps as an
    // anchor, the chain breaks that many steps on.
    void brokeAfter(int steps) {
        for (const Anchor& anchor : anchors_) {
            if (anchor.valid) memory_.rememberBreak(chain_, anchor.link, steps - anchor.steps + 1);
        }
    }

private:
    struct Anchor {
        bool valid = false;
        int steps = 0;
        std::int64_t link = 0;
        std::int64_t deferred = 0;
        int samplesLeft = 0;
    };
    XmChainMemory& memory_;
    XmChainMemory::Chain chain_;
    std::array<Anchor, XmChainMemory::kLevels> anchors_{};
};

// Takes count steps of the chain from walk.position, the spans the memory knows at once:
// false when the find is rejected or a field is missing (the reader then says which),
// as the same steps taken one by one decide.
template <typename Step>
bool walkChain(XmWalk& walk, XmChainMemory& memory, XmChainMemory::Chain chain, int count, Step step) {
    SpanRecorder recorder(memory, chain);
    int steps = 0;  // since the walk began, or since it last took another walk's span
    while (count > 0) {
        recorder.standOn(walk, steps);
        if (const int breaks = memory.breaksAfter(chain, walk.position); breaks != 0 && count >= breaks) {
            return false;  // the walk would take the steps up to the break, or run out of samples first
        }
        const std::span<const int> spans = XmChainMemory::spansOf(chain);
        std::optional<XmChainMemory::Span> known;
        int level = static_cast<int>(spans.size()) - 1;
        for (; level >= 0; --level) {
            known = memory.known(chain, walk.position, level);
            if (known && count >= spans[static_cast<std::size_t>(level)] &&
                known->samples <= walk.samplesLeft)
                break;
            known.reset();
        }
        if (known) {
            const int span = spans[static_cast<std::size_t>(level)];
            if (steps % span != 0) {
                // Another walk's link: count the steps from here, as it did.
                steps = 0;
                recorder.standOn(walk, steps);  // every level starts here anew
            }
            walk.position = known->to;
            walk.deferredData += known->deferred;
            walk.samplesLeft -= known->samples;
            count -= span;
            steps += span;
            continue;
        }
        if (!walk.spend(walk.position)) return false;
        ++memory.stepsWalked;
        if (!step(walk)) {
            const bool byItsBytes =
                !walk.outOfSamples && !walk.cut && walk.reader.shortfall() != Shortfall::InputError;
            if (byItsBytes) recorder.brokeAfter(steps);
            return false;
        }
        --count;
        ++steps;
    }
    recorder.standOn(walk, steps);
    return true;
}

}  // namespace

std::int64_t xmSampleDataSize(std::uint32_t length, std::uint8_t type, std::uint8_t reserved) {
    if (reserved == kAdpcmMark && (type & kSixteenBitType) == 0) {
        return kAdpcmTableSize + (std::int64_t{length} + 1) / 2;
    }
    return length;
}

namespace {

// The walk of the patterns and instruments from walk.position: the module's position
// behind them (and behind the deferred sample data), or nothing when the find is
// rejected or a field is missing (the reader then says which).
std::optional<std::int64_t> walkModule(XmWalk& walk, XmChainMemory& chains, std::uint16_t patterns,
                                       std::uint16_t instruments) {
    using Chain = XmChainMemory::Chain;
    const Chain patternChain = walk.version == kVersion0102 ? Chain::Patterns0102 : Chain::Patterns;
    const auto walkPatterns = [&] { return walkChain(walk, chains, patternChain, patterns, stepPattern); };
    if (walk.version == kVersion0104) {
        if (!walkPatterns() || !walkChain(walk, chains, Chain::Instruments, instruments, stepInstrument))
            return std::nullopt;
    } else {
        if (!walkChain(walk, chains, Chain::InstrumentsDeferringData, instruments, stepInstrument) ||
            !walkPatterns())
            return std::nullopt;
        walk.position += walk.deferredData;
    }
    return walk.position;
}

}  // namespace

Verdict recognizeXm(FieldReader& reader, XmMemory& memory) {
    const std::int64_t start = reader.find();
    std::array<std::uint8_t, kTitleLength> title;
    if (!reader.read(start + kTitleOffset, title)) return missingField(reader, kRejectAdvance);
    const auto version = reader.le16(start + kVersionOffset);
    const auto headerSize = reader.le32(start + kHeaderSizeBase);
    const auto patterns = reader.le16(start + kPatternCountOffset);
    const auto instruments = reader.le16(start + kInstrumentCountOffset);
    if (!version || !headerSize || !patterns || !instruments) return missingField(reader, kRejectAdvance);
    if (*version != kVersion0102 && *version != kVersion0103 && *version != kVersion0104) {
        return Verdict::rejected(kRejectAdvance);
    }
    if (*patterns > kXmMaxPatterns || *instruments > kXmMaxInstruments)
        return Verdict::rejected(kRejectAdvance);
    XmWalk walk{.reader = reader,
                .budget = memory.steps,
                .version = *version,
                .position = start + kHeaderSizeBase + *headerSize};
    if (walk.position > reader.fileSize()) return Verdict::rejected(kRejectAdvance);

    // A walk that met a field beyond the end of the file is rejected as one that broke
    // the layout: both are remembered alike; one that met an input error is not.
    XmWalkMemory& walks = memory.walks;
    const XmWalkMemory::Key key{
        .first = walk.position, .version = *version, .patterns = *patterns, .instruments = *instruments};
    std::optional<XmWalkMemory::Outcome> outcome = walks.known(reader.generation(), key);
    if (!outcome) {
        ++walks.walks;
        memory.chains.follow(reader.generation());
        memory.steps.follow(reader.generation());
        outcome = walkModule(walk, memory.chains, *patterns, *instruments);
        if (reader.shortfall() == Shortfall::InputError) return Verdict::endsScan();
        if (walk.cut) return Verdict::rejected(kRejectAdvance);  // not a fact of the bytes: not remembered
        walks.remember(reader.generation(), key, *outcome);
    }
    if (!*outcome) return Verdict::rejected(kRejectAdvance);
    const std::int64_t position = **outcome;

    if (position > reader.fileSize()) return Verdict::rejected(kRejectAdvance);
    std::int64_t end = endOfXmTailChunks(reader, position);
    end = endOfPropertyBlocks(reader, end, *instruments);
    if (reader.spent()) return missingField(reader, kRejectAdvance);
    const std::int64_t size = end - start;
    if (!rangeFits(start, size, reader.fileSize())) return Verdict::rejected(kRejectAdvance);
    // The scan goes on behind the module: no other walk passes over its bytes again.
    memory.steps.refund(walk.spent);
    return foundBehindItsEnd(reader.find(), kXmHeader, "xm", ".xm", start, size, Title(title, false));
}

// The format as the signature table lists it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {{"Extended Module: "sv, judgedBy<recognizeXm>}};
constexpr FormatSwitch kFormatSwitches[] = {{"/XM", "/xm"}};

}  // namespace

constinit const FormatDescriptor kXmFormat = describeFormat<XmMemory>("xm", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
