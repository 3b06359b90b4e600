#pragma once
// pxlm-host export: writes the run list of the monitor window for the given filters into a
// workbook (.xlsx) or a PDF, the same file the window's export or print writes, so that a nightly
// script can send the day's failed runs.
//
//   pxlm-host [--db PATH] [--user CODE] export --funds IDS [--from DATE] [--to DATE]
//             [--method 99|1|2] [--state 99|0|1|2] --out FILE.xlsx|FILE.pdf
//
// The module's window is loaded by name and drawn offscreen: the filters go to it in one call
// (IRunListView), its run list fills from the server through the run-list query, and its export
// or print action writes the file.
#include "hostoptions.h"

#include <QDate>
#include <QStringList>
#include <optional>

namespace exportcommand {

struct TExportOptions
{
    QString Funds;             // comma-separated account-set ids
    std::optional<QDate> From; // none: the window's default business date
    std::optional<QDate> To;
    QString Method = QStringLiteral("99");
    QString State = QStringLiteral("99");
    QString Out;
    bool Pdf = false; // by the extension of Out
};

// Parses the arguments after "export". False with *error on bad usage.
bool ParseExportArgs(const QStringList& args, TExportOptions& options, QString* error);
// The lines of --help that describe the command.
QString ExportUsage();
// Runs the command; the process's exit code (0 written, 1 failed, 2 bad usage).
int RunExport(int argc, char** argv, const THostOptions& host);

} // namespace exportcommand
