#pragma once
// TRepPrintAction: prints the source's list as a table under its title.
//
// ShowPreview (the option the module switches on) opens a print preview first, from which the
// user prints or saves a PDF; without it the printer dialog comes up directly.
#include "qmrepaction.h"

class QPrinter;

class QMHOST_EXPORT TRepPrintAction : public TRepExportAction
{
    Q_OBJECT
    Q_PROPERTY(bool ShowPreview READ ShowPreview WRITE SetShowPreview)
public:
    explicit TRepPrintAction(QObject* owner);
    ~TRepPrintAction() override;

    bool ShowPreview() const { return FShowPreview; }
    void SetShowPreview(bool on) { FShowPreview = on; }
    // Printed above the table; the source's own title when empty.
    QString Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }

    // The page content: title, column titles and every row's shown text, as HTML.
    QString BuildHtml(const IRepSource& source) const;
    // Renders the source's list on a printer (or a PDF printer).
    void PrintTo(const IRepSource& source, QPrinter& printer) const;

protected:
    bool ExecuteOn(IRepSource& source) override;

private:
    bool FShowPreview = false;
    QString FTitle;
};
