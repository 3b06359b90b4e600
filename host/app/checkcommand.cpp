/*
 * Runs a fixed list of checks in order, prints the lines each one gives and folds the results into
 * one exit code. A check that throws becomes a failed line of its own, so the checks after it
 * still run.
 */
#include "checkcommand.h"

#include "consolecommands.h"
#include "databasechecks.h"
#include "desktopchecks.h"
#include "servercertchecks.h"

namespace checkcommand {

const std::vector<TCheck>& Checks()
{
    static const std::vector<TCheck> checks{
        {"database", databasechecks::CheckDatabase},
        {"server", servercertchecks::CheckServers},
        {"fonts", desktopchecks::CheckFonts},
        {"translations", desktopchecks::CheckTranslations},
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
        // PrintLines stands left of && so that it runs even after an earlier failure; the other
        // way round, later lines would go unprinted.
        allOk = installchecks::PrintLines(lines) && allOk;
    }
    return allOk ? consolecommands::ExitOk : consolecommands::ExitFailed;
}

} // namespace checkcommand
