// The server's parameter parsing over any text: the parameter string in both forms, then every
// value parser on each value it found and on the whole text. Each one answers or refuses with
// TServiceError; nothing else may come out.
#include "fuzzsupport.h"
#include "serviceerror.h"
#include "serviceparams.h"

#include <array>

namespace {

const std::array<const char*, 14> kNames{"FundID", "sBegin", "sEnd",  "sZzfs", "sZT",
                                         "module", "key",    "value", "id",    "exceptKeys",
                                         "Name",   "ZTLX",   "sts",   "vc_key"};

template <typename F> void Refusable(F&& f)
{
    try {
        f();
    } catch (const TServiceError& e) {
        FUZZ_CHECK(!e.Message().isEmpty());
    }
}

void AllValueParsers(const QString& value)
{
    Refusable([&] {
        for (qint64 id : serviceparams::ParseIdList(value, QStringLiteral("FundID")))
            FUZZ_CHECK(id >= 0);
    });
    Refusable(
        [&] { FUZZ_CHECK(serviceparams::ParseDate(value, QStringLiteral("sBegin")).isValid()); });
    Refusable([&] { (void)serviceparams::ParseInt(value, QStringLiteral("id")); });
    Refusable([&] { (void)serviceparams::ParseQuotedList(value, QStringLiteral("exceptKeys")); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);
    Refusable([&] {
        const TServiceParams params = TServiceParams::Parse(text);
        for (const char* name : kNames) {
            const QString n = QString::fromLatin1(name);
            const auto found = params.Find(n);
            FUZZ_CHECK(found.has_value() == params.Has(n));
            FUZZ_CHECK(params.Has(n) == params.Has(n.toUpper()));
            if (found)
                AllValueParsers(*found);
        }
    });
    AllValueParsers(text);
    return 0;
}
