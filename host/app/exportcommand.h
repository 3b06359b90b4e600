#pragma once
// pxlm-host export: writes the run list of the monitor window for the given filters into a
// workbook (.xlsx) or a PDF, the same file the window's export or print writes, so that a nightly
// script can send the day's failed runs.
//
//   pxlm-host [--db PATH] [--user CODE] export --funds IDS [--from DATE] [--to DATE]
//             [--method 99|1|2] [--state 99|0|1|2] --out FILE.xlsx|FILE.pdf
//
// From the command line to the file (main.cpp hands "export" and what follows it to RunExport):
//   1. The host session (hostsession.h) opens the database, logs the user in and registers the
//      server as the provider that every service call of the module reaches.
//   2. The module library "PXLM" is loaded by name (FindModuleEntry, hostwindow.h: the library
//      and its export ControlParamPXLM, never linked); the export creates the monitor window,
//      TqmPXLMForm, which is drawn offscreen and whose own show makes the run list.
//   3. The filters go to the window in one call, IRunListView::ShowRuns
//      (monitor/runlist/runlistview.h): it fills the filter bar and reloads the run list once,
//      and the list's rows are the runs PXLM_list answers for those filters (TRunListQuery,
//      monitor/runlist/runlistquery.h, documents the parameters).
//   4. The window's export action "actExportExcel" (TRepExportExcel::ExportTo,
//      host/sdk/reports/qmrepactionexcel.h) or print action "actReportPrint" (PrintToPdf) writes
//      the file from its source, the run list in front, as IRepSource
//      (host/sdk/reports/qmrepaction.h) gives it: the visible columns in display order, the rows
//      in display order. Exit code 0 only when the file is written; otherwise no file is left.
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
