// The FORM recognizer: reads the form type and hands the form to its family.
#include "formats/iff_forms.hpp"

#include "formats/core/iff_chunk.hpp"
#include "formats/sampled/aiff_8svx.hpp"
#include "formats/sequenced/xmi.hpp"

namespace tunedrg {

Verdict recognizeForm(FieldReader& reader, ChainMemory& soundChunkWalks, const FormatChoice& choice) {
    const auto form = iff::readGroup(reader);
    if (!form) return missingField(reader, iff::kRejectAdvance);
    if (choice.has(kAiffForm) && (iff::is(form->type, "AIFF") || iff::is(form->type, "AIFC")))
        return judgeAiffForm(reader, soundChunkWalks, *form);
    if (choice.has(kSvxForm) && iff::is(form->type, "8SVX")) return judge8svxForm(reader, *form);
    if (choice.has(kXmiForm) && (iff::is(form->type, "XMID") || iff::is(form->type, "XDIR")))
        return judgeXmiForm(reader, *form);
    return Verdict::rejected(iff::kRejectAdvance);
}

// The format as the signature table lists it: the CAT row is an XMI's alone, so /AIF
// and /SVX do not search for it.
namespace {

using namespace std::string_view_literals;

constexpr FormatRow kFormatRows[] = {
    {"FORM"sv, judgedBy<recognizeForm>},
    {"CAT "sv, judgedBy<recognizeCatXmi>, kXmiForm},
};
constexpr FormatSwitch kFormatSwitches[] = {
    {"/XMI", "/xmi", kXmiForm},
    {"/AIF", "/aif", kAiffForm},
    {"/SVX", "/svx", kSvxForm},
};

}  // namespace

constinit const FormatDescriptor kIffFormat =
    describeFormat<ChainMemory>("iff", kFormatRows, kFormatSwitches);

}  // namespace tunedrg
