// XMI in IFF groups: the FORM types "XDIR" and "XMID", and the CAT of "XMID".
#include "formats/sequenced/xmi.hpp"

#include "platform/cp866.hpp"

namespace tunedrg {

namespace {

using namespace iff;

constexpr Cp866Text kXmiHeader{"Найден XMI"};

// "XDIR" is an XMI only when a CAT of "XMID" follows it.
Verdict judgeXdir(FieldReader& reader, std::uint32_t length) {
    const std::int64_t cat = reader.find() + paddedChunkSize(length);
    Id id;
    Id type;
    if (!reader.read(cat, id)) return missingField(reader, kRejectAdvance);
    const auto catLength = reader.be32(cat + kLengthOffset);
    if (!catLength || !reader.read(cat + kTypeOffset, type)) return missingField(reader, kRejectAdvance);
    if (!is(id, "CAT ") || !is(type, "XMID")) return Verdict::rejected(kRejectAdvance);
    const std::int64_t end = cat + kChunkHeaderSize + static_cast<std::int64_t>(*catLength);
    return foundAt(reader, kXmiHeader, "xmi", end - reader.find(), ".xmi");
}

}  // namespace

Verdict judgeXmiForm(FieldReader& reader, const Group& form) {
    if (is(form.type, "XMID"))
        return foundAt(reader, kXmiHeader, "xmi", form.declaredEnd() - form.start, ".xmi");
    if (is(form.type, "XDIR")) return judgeXdir(reader, form.length);
    return Verdict::rejected(kRejectAdvance);
}

Verdict recognizeCatXmi(FieldReader& reader) {
    const auto cat = readGroup(reader);
    if (!cat) return missingField(reader, kRejectAdvance);
    if (!is(cat->type, "XMID")) return Verdict::rejected(kRejectAdvance);
    return foundAt(reader, kXmiHeader, "xmi", cat->declaredEnd() - cat->start, ".xmi");
}

}  // namespace tunedrg
