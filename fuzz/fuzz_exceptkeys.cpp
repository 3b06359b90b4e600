// The exceptKeys list of UserDefaultDel over any text, and the whole way a list of kept captions
// travels: the module quotes them (KeptKeysText), puts them in an attribute (XmlAttrValue), the
// server reads the parameter string and splits the list. What XML can carry comes back exactly.
#include "fuzzsupport.h"
#include "serviceerror.h"
#include "serviceparams.h"
#include "userdefaultstore.h"

namespace {

// Characters that XML 1.0 can hold at all; the rest is refused somewhere on the way, which is
// fine, but then there is nothing to compare.
bool Carriable(const QString& s)
{
    if (!s.isValidUtf16())
        return false;
    for (QChar c : s) {
        const ushort u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);
    try {
        (void)serviceparams::ParseQuotedList(text, QStringLiteral("exceptKeys"));
    } catch (const TServiceError& e) {
        FUZZ_CHECK(e.Message().contains(QStringLiteral("exceptKeys")));
    }

    // Captions separated by U+001E (which XML cannot carry, so it never is part of one).
    const QStringList captions = text.split(QChar(0x1E));
    const QString params = UserDefaultDelParams(QStringLiteral("ckyw_1"), KeptKeysText(captions));
    try {
        const TServiceParams parsed = TServiceParams::Parse(params);
        const QStringList back = serviceparams::ParseQuotedList(
            parsed.Required(QStringLiteral("exceptKeys")), QStringLiteral("exceptKeys"));
        if (Carriable(text)) {
            // An empty list and a list of one empty caption are one text; both are empty here.
            if (!(captions.size() == 1 && captions[0].isEmpty()))
                FUZZ_CHECK(back == captions);
        }
    } catch (const TServiceError& e) {
        if (Carriable(text)) {
            std::fprintf(stderr, "refused: %s\n", qPrintable(e.Message()));
            std::abort();
        }
    }
    return 0;
}
