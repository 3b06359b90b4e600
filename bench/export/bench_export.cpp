// A workbook of about 1,000,000 runs, from the query to the closed file, against a bare C program
// in the same run: the same query through sqlite3's C API, the same cells and formats written with
// libxlsxwriter in its constant-memory mode (title block: the title, two lines and the stamp;
// column titles, formats by alignment, dates as dates, captions for the coded columns, the
// states' text colour and weight as the window paints them, widths from the first 500 rows,
// frozen header, filter). Ours goes the whole way a user's export goes:
// PXLM_list, the answer into a record set, the run list's frame over it, TRepExportExcel::ExportTo.
// The counter export_added_MB is what the export adds to the peak memory of the loaded list (the
// bare program's counter is its own peak over the process before it).
//
// The database (1,000,000 runs of 40 account sets over 1,500 days) is made on first use;
// PXLM_BENCH_DB keeps it between runs. Each iteration takes several seconds:
//   build/bin/bench_export --benchmark_repetitions=3
#include "baselistframe.h"
#include "benchmain.h"
#include "benchruns.h"
#include "columnspec.h"
#include "pxlmserver.h"
#include "qmrepactionexcel.h"
#include "qmxml.h"
#include "runlistcolumns.h"
#include "runstatelook.h"
#include "servicecontext.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Both ends counted, 1,499 days back from kToday span 1,500 days. The two exports take their date
// limits from these same constants, so they ask for the same runs.
const QDate kToday = kBenchToday;
const QDate kBegin = kToday.addDays(-1499);

// One database shared by both benchmarks: the server for the export through the program, Path for
// the bare program's own connection, and Ids for the list of account sets both ask for.
struct TBenchDatabase
{
    QTemporaryDir Dir;
    QString Path;
    // Members are destroyed in reverse order, so the server goes before Dir, the temporary folder
    // that may hold its file. Keep Server declared after Dir.
    std::unique_ptr<TPxlmServer> Server;
    QStringList Ids;

    TBenchDatabase()
    {
        Path = BenchRunsPath(Dir);
        Server = TPxlmServer::OpenSqlite(Path);
        FillBenchRuns(Server->Db());
        QString message;
        Server->LogIn(QStringLiteral("1"), message);
        // Read after FillBenchRuns, so account sets it adds are in the list. The ascending order
        // is also the order in which the bare program writes its groups of rows.
        auto ids = Server->Db().Prepare("SELECT l_id FROM account_sets ORDER BY l_id");
        while (ids->Step())
            Ids << QString::number(ids->ColumnInt(0));
    }
    qint64 Count(const char* sql)
    {
        auto count = Server->Db().Prepare(sql);
        count->Step();
        return count->ColumnInt(0);
    }
};

// Built on the first call and kept until the process exits, so the filling is done once however
// many repetitions run.
TBenchDatabase& Database()
{
    static TBenchDatabase db;
    return db;
}

// Resident and peak memory of the process in kB; the peak can be reset (Linux).
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The field name must stand at the start of the line, and callers pass it with its colon.
    // std::stol skips the padding and stops at the unit: "VmRSS:   20480 kB" gives 20480. A field
    // that is not found gives 0.
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return 0;
}
// Writing 5 to clear_refs lowers VmHWM to the current resident size. Without it the peak would
// still hold whatever an earlier step or benchmark reached. The temporary stream is closed at the
// end of the statement, so the reset has taken place on return.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The per-column arrays of the bare program (source, titles, centred, gridWidth, cellFormat,
// widths) are all indexed by the same list column, and merged rows and the filter end at
// kColumnCount - 1. A new column needs an entry in each, at the same position.
constexpr int kColumnCount = 9;

// The title block's lines under the title, as the monitor gives them for this list.
const char* const kBlockLines[] = {
    "账套（共 40 个）：瀚海稳健增长混合型证券投资基金、瀚海稳健增长混合A类、瀚海稳健增长混合C类、"
    "瀚海中证500指数增强型证券投资基金 等",
    "业务日期：2023-11-14 ～ 2026-12-22　做账方式：全部　状态：全部"};

// ---------------------------------------------------------------- ours

void BM_Export(benchmark::State& state)
{
    TBenchDatabase& db = Database();
    const QString params =
        QStringLiteral("<Params><FundID>%1</FundID><sBegin>%2</sBegin>"
                       "<sEnd>%3</sEnd><sZzfs>99</sZzfs><sZT>99</sZT></Params>")
            .arg(db.Ids.join(u','), kBegin.toString(Qt::ISODate), kToday.toString(Qt::ISODate));
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("runs.xlsx"));
    int rows = 0;
    long added = 0;
    for (auto _ : state) {
        // Declared before the frame because OnRefresh hands out its address: the frame is then
        // destroyed first and is not left with a dangling data set.
        TDataSet ds;
        {
            QByteArray xml;
            QString message;
            std::shared_ptr<TRecordset> rs;
            // A negative result is a failure. The || parses the answer only when the call
            // succeeded, and an answer that does not parse ends the benchmark in the same way.
            if (db.Server->Call(QStringLiteral("PXLM_list"), params, xml, message) < 0 ||
                !XmlToRecordSet(xml, rs)) {
                state.SkipWithError("PXLM_list failed");
                return;
            }
            // The data set shares ownership of the records, so they outlive this block, while the
            // XML text is freed at its end, before memory is measured.
            ds.SetRecordset(rs);
        }
        ds.Open();
        TBaseListFrame frame;
        frame.OnRefresh = [&ds](TDataSet*& d) { d = &ds; };
        BenchRuns::SetUpRunListColumns(frame);
        // The columns have to be set up before this, since it looks one of them up by name.
        runstatelook::ApplyTo(frame.FindColumn(QStringLiteral("l_zt"), false));
        frame.resize(1000, 600);
        frame.RefreshList();
        TRepExportExcel excel(nullptr);
        excel.SetExportTitle(true);
        excel.SetTitle(QStringLiteral("凭证巡检"));
        excel.SetTitleLines([] {
            QStringList lines;
            for (const char* line : kBlockLines)
                lines << QString::fromUtf8(line);
            return lines;
        });
        // Taken with the list loaded and the frame refreshed, so the counter leaves the records
        // out. The time does include them: nothing pauses the timer, so the query, the parsing and
        // the frame all count.
        const long before = StatusKb("VmRSS:");
        ResetPeak();
        QString error;
        if (!excel.ExportTo(frame, path, &error, {}, &rows)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        // Peak during the export minus resident size before it, in kB. A start at 204800 and a
        // peak of 256000 give 51200, reported as 50 MB.
        added = std::max(added, StatusKb("VmHWM:") - before);
    }
    state.counters["rows"] = rows;
    state.counters["export_added_MB"] = double(added) / 1024;
}
// A fixed count of one stops the library from choosing its own number of iterations; each
// repetition writes one workbook.
BENCHMARK(BM_Export)->Unit(benchmark::kSecond)->Iterations(1);

// ---------------------------------------------------------------- the bare program

// Width in the spreadsheet's unit of a UTF-8 text: three-byte (CJK) characters take two.
int Utf8Width(const unsigned char* s)
{
    // Continuation bytes (10xxxxxx) are skipped, so each character counts once, by its lead byte:
    // 0xE0 and above is two wide, anything lower one. "A类" is 1 + 2 = 3.
    int width = 0;
    for (; *s; ++s)
        if ((*s & 0xC0) != 0x80)
            width += *s >= 0xE0 ? 2 : 1;
    return width;
}

// "2026-12-01" or "2026-12-01T19:01:49" as the database stores them.
lxw_datetime ParseDate(const unsigned char* s)
{
    // Reads len digits from a fixed position without checking them, so the text must have at least
    // the ten characters of a date: num(5, 2) on "2026-12-01" gives 12.
    auto num = [s](int at, int len) {
        int v = 0;
        for (int i = 0; i < len; ++i)
            v = v * 10 + (s[at + i] - '0');
        return v;
    };
    lxw_datetime d{};
    d.year = num(0, 4);
    d.month = num(5, 2);
    d.day = num(8, 2);
    // Index 10 is the terminator of a bare date and the "T" of a date with a time. Without a time
    // the zeroed fields stay, which means midnight.
    if (s[10]) {
        d.hour = num(11, 2);
        d.min = num(14, 2);
        d.sec = num(17, 2);
    }
    return d;
}

// Writes the workbook strictly from the top down, in one pass: title block, column titles, then
// the rows as SQLite steps through them. No record set is built, so its memory counter covers the
// query as well as the writing.
void BM_BareExport(benchmark::State& state)
{
    TBenchDatabase& db = Database();
    QTemporaryDir out;
    const QByteArray file = QFile::encodeName(out.filePath(QStringLiteral("bare.xlsx")));
    QByteArray folder = QFile::encodeName(out.path());
    const std::string sql = runservices::RunListSql(false, false);
    const QByteArray from = kBegin.toString(Qt::ISODate).toLatin1();
    const QByteArray to = kToday.toString(Qt::ISODate).toLatin1();
    // Result columns of the query for the nine columns of the list.
    const int source[kColumnCount] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const char* titles[kColumnCount] = {"账套编号", "账套名称",     "做账方式",
                                        "业务日期", "开始执行时间", "最后执行时间",
                                        "状态",     "执行步骤",     "做账人"};
    const char* methods[] = {"", "手工做账", "工具做账"};
    const char* states[] = {"正在执行", "执行成功", "执行失败"};
    const bool centred[kColumnCount] = {false, false, true, true, false, false, true, false, false};
    const int gridWidth[kColumnCount] = {80, 120, 80, 80, 120, 120, 80, 150, 120};
    int rows = 0;
    long added = 0;
    for (auto _ : state) {
        const long before = StatusKb("VmRSS:");
        ResetPeak();
        lxw_workbook_options options{};
        // In this mode libxlsxwriter keeps only the current row and flushes it when a later one
        // starts, so rows must be written in ascending order; a cell for an earlier row would be
        // lost. The flushed rows wait in temporary files, placed in the benchmark's own folder by
        // tmpdir.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = folder.data();
        lxw_workbook* book = workbook_new_opt(file.constData(), &options);
        lxw_doc_properties properties{};
        properties.title = const_cast<char*>("凭证巡检");
        workbook_set_properties(book, &properties);
        lxw_worksheet* sheet = workbook_add_worksheet(book, "凭证巡检");
        lxw_format* header = workbook_add_format(book);
        format_set_bold(header);
        format_set_bg_color(header, 0xE8EEF7);
        format_set_border(header, LXW_BORDER_THIN);
        format_set_align(header, LXW_ALIGN_CENTER);
        format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);
        lxw_format* heading = workbook_add_format(book);
        format_set_bold(heading);
        format_set_font_size(heading, 14);
        format_set_align(heading, LXW_ALIGN_CENTER);
        format_set_align(heading, LXW_ALIGN_VERTICAL_CENTER);
        lxw_format* cellFormat[kColumnCount];
        for (int c = 0; c < kColumnCount; ++c) {
            cellFormat[c] = workbook_add_format(book);
            // Horizontal and vertical alignment are separate properties of a format, so the second
            // call adds to the first and does not replace it.
            format_set_align(cellFormat[c], centred[c] ? LXW_ALIGN_CENTER : LXW_ALIGN_LEFT);
            format_set_align(cellFormat[c], LXW_ALIGN_VERTICAL_CENTER);
            if (c == 3)
                format_set_num_format(cellFormat[c], "yyyy-mm-dd");
            else if (c == 4 || c == 5)
                format_set_num_format(cellFormat[c], "yyyy-mm-dd hh:mm:ss");
        }
        // The states as the window paints them: running blue, failed red and bold.
        lxw_format* stateFormat[3];
        for (int k = 0; k < 3; ++k) {
            stateFormat[k] = workbook_add_format(book);
            format_set_align(stateFormat[k], LXW_ALIGN_CENTER);
            format_set_align(stateFormat[k], LXW_ALIGN_VERTICAL_CENTER);
        }
        format_set_font_color(stateFormat[0], 0x1F4E9A);
        format_set_font_color(stateFormat[2], 0xB01E1E);
        format_set_bold(stateFormat[2]);
        lxw_format* note = workbook_add_format(book);
        format_set_align(note, LXW_ALIGN_LEFT);
        format_set_align(note, LXW_ALIGN_VERTICAL_CENTER);
        format_set_text_wrap(note);
        worksheet_set_row(sheet, 0, 24, nullptr);
        worksheet_merge_range(sheet, 0, 0, 0, kColumnCount - 1, "凭证巡检", heading);
        // The title block: the two lines and the stamp, a merged row each.
        const std::string stamp =
            QStringLiteral("导出人：基金会计主管　导出时间：%1")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                .toStdString();
        const char* block[] = {kBlockLines[0], kBlockLines[1], stamp.c_str()};
        // Sheet rows 1 to 3 take block[0] to block[2]. The first is twice as high, which leaves
        // room for its long text to wrap.
        for (lxw_row_t r = 1; r <= 3; ++r) {
            worksheet_set_row(sheet, r, r == 1 ? 30 : 15, nullptr);
            worksheet_merge_range(sheet, r, 0, r, kColumnCount - 1, block[r - 1], note);
        }
        constexpr lxw_row_t headerRow = 4;
        int widths[kColumnCount];
        for (int c = 0; c < kColumnCount; ++c) {
            worksheet_write_string(sheet, headerRow, lxw_col_t(c), titles[c], header);
            // The starting width is the larger of the grid's width over 7 and the title plus 2.
            // For the first column 80 / 7 = 11 beats 8 + 2 = 10; the rows can only widen it.
            widths[c] = std::max(gridWidth[c] / 7,
                                 Utf8Width(reinterpret_cast<const unsigned char*>(titles[c])) + 2);
        }

        sqlite3* handle = nullptr;
        sqlite3_open_v2(db.Path.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
        // One transaction around the queries of all account sets, so they read the same snapshot
        // of the database.
        sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &stmt, nullptr);
        // The dates are bound once, as sqlite3_reset keeps bindings; only the account set changes
        // from one run of the statement to the next. SQLITE_STATIC makes no copy, so from and to
        // must live until the statement is finalized.
        sqlite3_bind_text(stmt, 2, from.constData(), int(from.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, to.constData(), int(to.size()), SQLITE_STATIC);
        lxw_row_t row = headerRow + 1;
        for (const QString& id : db.Ids) {
            sqlite3_bind_int64(stmt, 1, id.toLongLong());
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                // Data starts at row 5, so rows 5 to 504 are measured: the first 500 across all
                // account sets, not 500 of each.
                const bool measure = row < headerRow + 1 + 500;
                for (int c = 0; c < kColumnCount; ++c) {
                    const int s = source[c];
                    // A NULL leaves the cell unwritten and the width alone. The test also keeps a
                    // null text pointer away from ParseDate and Utf8Width.
                    if (sqlite3_column_type(stmt, s) == SQLITE_NULL)
                        continue;
                    int width = 0;
                    if (c == 0) {
                        const long long v = sqlite3_column_int64(stmt, s);
                        worksheet_write_number(sheet, row, 0, double(v), cellFormat[c]);
                        width = int(std::to_string(v).size());
                    } else if (c == 2 || c == 6) {
                        const int code = sqlite3_column_int(stmt, s);
                        const char* caption = c == 2 ? (code == 1 || code == 2 ? methods[code] : "")
                                                     : (code >= 0 && code <= 2 ? states[code] : "");
                        // A code outside 0 to 2 gets an empty caption and the column's plain
                        // format, so neither array is indexed out of range.
                        const bool state = c == 6 && code >= 0 && code <= 2;
                        worksheet_write_string(sheet, row, lxw_col_t(c), caption,
                                               state ? stateFormat[code] : cellFormat[c]);
                        // The captions are four characters of width two each.
                        width = 8;
                    } else if (c >= 3 && c <= 5) {
                        lxw_datetime d = ParseDate(sqlite3_column_text(stmt, s));
                        worksheet_write_datetime(sheet, row, lxw_col_t(c), &d, cellFormat[c]);
                        width = c == 3 ? 10 : 19;
                    } else {
                        const unsigned char* text = sqlite3_column_text(stmt, s);
                        worksheet_write_string(sheet, row, lxw_col_t(c),
                                               reinterpret_cast<const char*>(text), cellFormat[c]);
                        if (measure)
                            width = Utf8Width(text);
                    }
                    if (measure)
                        widths[c] = std::max(widths[c], width + 2);
                }
                ++row;
            }
            // The statement must be reset before the next account set can be bound to it.
            sqlite3_reset(stmt);
        }
        // Finalized before the close, because sqlite3_close refuses a connection that still has
        // statements.
        sqlite3_finalize(stmt);
        sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(handle);
        rows = int(row - headerRow - 1);
        // Widths are known only after the rows, and can still be set now because column settings
        // are written when the workbook is closed. They are capped at 60.
        for (int c = 0; c < kColumnCount; ++c)
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::min(widths[c], 60),
                                 nullptr);
        worksheet_freeze_panes(sheet, headerRow + 1, 0);
        // The last filtered row is headerRow + rows, the last data row. With no data the range
        // still takes in one row under the titles.
        worksheet_autofilter(sheet, headerRow, 0, lxw_row_t(headerRow + std::max(rows, 1)),
                             kColumnCount - 1);
        // Closing assembles the file and frees the workbook, so the peak is read after it to
        // include that work.
        if (workbook_close(book) != LXW_NO_ERROR) {
            state.SkipWithError("workbook_close failed");
            return;
        }
        added = std::max(added, StatusKb("VmHWM:") - before);
    }
    state.counters["rows"] = rows;
    state.counters["export_added_MB"] = double(added) / 1024;
}
BENCHMARK(BM_BareExport)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The widgets application is needed for the list frame in BM_Export. Calling Database() in
    // SetUp keeps the making of the runs out of the first benchmark's time.
    return BenchMain(argc, argv,
                     {.Application = TBenchMain::TApplication::Widgets,
                      .SetUp = [] { Database(); },
                      .Report =
                          [](const TRatioReporter& reporter) {
                              reporter.PrintRatio("BM_Export", "BM_BareExport", "<= 1.2x");
                          }});
}
