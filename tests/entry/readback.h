#pragma once
// Reading back what print and export wrote, with the programs a person would: the workbook through
// a spreadsheet library (python3 with openpyxl), the PDF's text through poppler's pdftotext, and
// the print preview driven to print into a PDF.
#include "qmrepaction.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

namespace readback {

// The python interpreter with openpyxl, or empty.
inline QString SpreadsheetReader()
{
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    return {};
}

// The PDF's text as laid out on its pages (pages apart by form feeds); empty without pdftotext.
inline QString PdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Dialog hooks under which an export writes into `path` and a program opens the file.
inline TRepDialogHooks ExportInto(const QString& path)
{
    TRepDialogHooks hooks;
    hooks.ChooseFile = [path](const QString&, const QString&, const QString&) { return path; };
    hooks.OpenFile = [](const QString&) { return true; };
    return hooks;
}

#ifdef PXLM_READ_XLSX
// Every row of the workbook's active sheet as [type, value, number format] cells, read by
// `python` (SpreadsheetReader) with read_xlsx.py; empty, with a failure added, when it cannot.
inline QJsonArray WorkbookRows(const QString& python, const QString& path)
{
    QProcess reader;
    reader.start(python, {QStringLiteral(PXLM_READ_XLSX), path});
    if (!reader.waitForFinished(120000) || reader.exitCode() != 0) {
        ADD_FAILURE() << reader.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput())
        .object()
        .value(QStringLiteral("rows"))
        .toArray();
}
#endif

// Dialog hooks under which the print preview counts its pages into *pages and prints them into
// the PDF `path`, as a user printing from the preview.
inline TRepDialogHooks PreviewToPdf(const QString& path, int* pages)
{
    TRepDialogHooks hooks;
    hooks.RunDialog = [path, pages](QDialog& dialog) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
        auto* widget = dialog.findChild<QPrintPreviewWidget*>();
        if (!preview || !widget)
            return int(QDialog::Rejected);
        widget->updatePreview();
        *pages = widget->pageCount();
        preview->printer()->setOutputFormat(QPrinter::PdfFormat);
        preview->printer()->setOutputFileName(path);
        widget->print();
        return int(QDialog::Accepted);
    };
    return hooks;
}

} // namespace readback
