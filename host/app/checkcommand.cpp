#include "checkcommand.h"

#include "consolecommands.h"
#include "databasechecks.h"

#include <cstdio>

namespace checkcommand {

const std::vector<TCheck>& Checks()
{
    static const std::vector<TCheck> checks{
        {"database", databasechecks::CheckDatabase},
    };
    return checks;
}

int RunCheck(const THostOptions& options)
{
    bool allOk = true;
    for (const TCheck& check : Checks()) {
        std::vector<TCheckLine> lines;
        try {
            lines = check.Run(options);
        } catch (const std::exception& e) {
            lines = {
                {false, QStringLiteral("检查 %1 出错：%2")
                            .arg(QString::fromLatin1(check.Name), QString::fromUtf8(e.what()))}};
        }
        for (const TCheckLine& line : lines) {
            allOk = allOk && line.Ok;
            const QByteArray text =
                ((line.Ok ? QStringLiteral("正常　") : QStringLiteral("异常　")) + line.Text +
                 u'\n')
                    .toUtf8();
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        }
    }
    std::fflush(stdout);
    return allOk ? consolecommands::ExitOk : consolecommands::ExitFailed;
}

} // namespace checkcommand
