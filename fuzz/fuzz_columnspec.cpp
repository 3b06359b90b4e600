// Column specification strings, key/caption lists and LookField texts over any text, applied to
// a real grid column. The column stays usable whatever the text says.
#include "columnspec.h"
#include "dbgridcolumn.h"
#include "dbgrideh.h"
#include "fuzzsupport.h"

#include <QApplication>

namespace {
TDBGridEh* g_grid = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    g_grid = new TDBGridEh;
    for (int i = 0; i < 3; ++i)
        g_grid->AddColumn()->SetFieldName(QStringLiteral("F%1").arg(i));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);
    (void)DelimitedTextSplit(text, u';');
    (void)DelimitedTextSplit(text, u',');

    TColumnEh* column = g_grid->Column(1);
    ApplyColumnSpec(column, text, 96);
    ApplyColumnSpec(column, text, 192);
    FUZZ_CHECK(g_grid->ColumnCount() == 3);
    FUZZ_CHECK(column->Index() >= 0 && column->Index() < 3);
    FUZZ_CHECK(column->Width() >= 0);

    // Keys and captions: the text cut in two at its first '|'.
    const qsizetype bar = text.indexOf(u'|');
    SetColumnKeyCaptions(column, text.left(bar), bar < 0 ? QString() : text.mid(bar + 1));

    QString normalised;
    QStringList fields;
    if (NormaliseLookField(text, normalised, fields))
        FUZZ_CHECK(!normalised.isEmpty() || fields.isEmpty());
    (void)FindColumn(g_grid, text, false);

    // Back to a known state for the next input.
    for (int i = 0; i < g_grid->ColumnCount(); ++i) {
        TColumnEh* c = g_grid->Column(i);
        c->SetFieldName(QStringLiteral("F%1").arg(i));
        c->SetWidth(64);
    }
    return 0;
}
