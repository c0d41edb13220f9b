// The form of every recognizer: a function of the bytes it reads around one find.
//
// Called with the reader positioned on a find (reader.find() is the offset of the
// pattern's first byte), it reads the fields it needs and returns its verdict. It
// writes nothing, asks nothing and moves nothing: the scan loop acts on the verdict.
// What it keeps between finds is a memory of its format's own, which the run creates
// once and hands to that format's recognizers alone; what the run chose for the
// format (the sub-forms its switches asked for, /STRICT) comes with it. A recognizer
// takes only what it uses, in one of four forms:
//
//   Verdict recognizeX(FieldReader&);
//   Verdict recognizeX(FieldReader&, XMemory&);
//   Verdict recognizeX(FieldReader&, const FormatChoice&);
//   Verdict recognizeX(FieldReader&, XMemory&, const FormatChoice&);
#pragma once

#include <cstdint>
#include <type_traits>

#include "formats/core/field_reader.hpp"
#include "formats/core/verdict.hpp"

namespace tunedrg {

// What the run chose for one format.
struct FormatChoice {
    static constexpr std::uint32_t kEveryForm = ~std::uint32_t{0};

    // The sub-forms the format's switches asked for, bits the format names (the IFF
    // form types); a format without sub-forms has them all.
    std::uint32_t forms = kEveryForm;
    // /STRICT: the plausibility checks beyond a format's own rules.
    bool strict = false;

    constexpr bool has(std::uint32_t form) const { return (forms & form) != 0; }
};

// How far the scan moves on behind a find that only /STRICT rejects: such a find is
// no file of its format, so nothing of it may hide a pattern that begins inside its
// own (an STX's "Scream!" stands one byte behind the STM pattern "!Scream!").
inline constexpr std::int64_t kStrictRejectAdvance = 1;

// The memory of a format that keeps nothing between finds.
struct NoMemory {};

// A recognizer as the signature table holds it: the memory is its format's own, of
// the type its descriptor creates (FormatRow checks that the two agree).
using Recognizer = Verdict (*)(FieldReader& reader, void* memory, const FormatChoice& choice);

namespace detail {

template <typename Judge>
struct RecognizerForm;
template <>
struct RecognizerForm<Verdict (*)(FieldReader&)> {
    using Memory = NoMemory;
};
template <>
struct RecognizerForm<Verdict (*)(FieldReader&, const FormatChoice&)> {
    using Memory = NoMemory;
};
template <typename M>
struct RecognizerForm<Verdict (*)(FieldReader&, M&)> {
    using Memory = M;
};
template <typename M>
struct RecognizerForm<Verdict (*)(FieldReader&, M&, const FormatChoice&)> {
    using Memory = M;
};

// A tag per memory type, compared where rows and descriptors meet.
template <typename Memory>
inline constexpr char kMemoryTag = 0;

}  // namespace detail

// The memory type a recognizer takes (NoMemory for none).
template <auto judge>
using MemoryOf = typename detail::RecognizerForm<decltype(judge)>::Memory;

template <typename Memory>
constexpr const void* memoryTag() {
    return &detail::kMemoryTag<Memory>;
}

// The recognizer judge in the form the table holds.
template <auto judge>
Verdict erasedRecognizer(FieldReader& reader, [[maybe_unused]] void* memory,
                         [[maybe_unused]] const FormatChoice& choice) {
    using Memory = MemoryOf<judge>;
    if constexpr (std::is_invocable_v<decltype(judge), FieldReader&>) {
        return judge(reader);
    } else if constexpr (std::is_invocable_v<decltype(judge), FieldReader&, const FormatChoice&>) {
        return judge(reader, choice);
    } else if constexpr (std::is_invocable_v<decltype(judge), FieldReader&, Memory&>) {
        return judge(reader, *static_cast<Memory*>(memory));
    } else {
        return judge(reader, *static_cast<Memory*>(memory), choice);
    }
}

// The verdict for a field the reader could not give: a field beyond the end of the
// file rejects the find with the step's own advance, as a failed check at that step
// does; an input error ends the scan of the file.
inline Verdict missingField(const FieldReader& reader, std::int64_t advance) {
    if (reader.shortfall() == Shortfall::InputError) return Verdict::endsScan();
    return Verdict::rejected(advance);
}

}  // namespace tunedrg
