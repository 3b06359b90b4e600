// Answers to record sets: XmlToRecordSet on 100,000 and 1,000,000 run rows beside a bare parse
// of the same text by pugixml alone, and the row writer the server uses. A bare pass of Qt's own
// QXmlStreamReader over the same text (every attribute of every row touched, nothing kept) shows
// what reading the answers with Qt's reader would cost at the least.
#include "benchmain.h"
#include "qmxml.h"
#include "runrows.h"

#include <QXmlStreamReader>
#include <chrono>
#include <cstdio>
#include <map>
#include <pugixml.hpp>

namespace {

// Builds the answer text for a row count on first use and keeps it for the rest of the run. The
// returned reference stays valid when another size is added later, because std::map does not move
// its elements.
const QByteArray& Answer(int rows)
{
    static std::map<int, QByteArray> answers;
    auto it = answers.find(rows);
    if (it == answers.end())
        it = answers.emplace(rows, RecordSetToXml(*BenchRuns::MakeRuns(rows))).first;
    return it->second;
}

// Gives the baseline for the ratio. The document is local, so freeing the parsed tree is timed as
// well as building it.
void BareParse(const QByteArray& xml)
{
    pugi::xml_document doc;
    const auto result = doc.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_default,
                                        pugi::encoding_utf8);
    benchmark::DoNotOptimize(result.status);
}

void QtStreamPass(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    // Summing the lengths makes the loop touch each attribute value and gives DoNotOptimize a
    // result that depends on all of them.
    qsizetype chars = 0;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            for (const QXmlStreamAttribute& a : reader.attributes())
                chars += a.value().size();
    // The reader also reports atEnd after an error, so a broken text would end the loop early and
    // pass for a fast run; aborting prevents that.
    if (reader.hasError())
        std::abort();
    benchmark::DoNotOptimize(chars);
}

// One full conversion, with the record set released on return and so inside the timing. A refused
// text aborts the run, as its time would say nothing about reading.
void ReadRecordSet(const QByteArray& xml)
{
    std::shared_ptr<TRecordset> rs;
    if (!XmlToRecordSet(xml, rs))
        std::abort();
    benchmark::DoNotOptimize(rs->RecordCount());
}

void BM_BareParse(benchmark::State& state)
{
    // Fetched ahead of the loop so that generating the rows and their XML stays out of the timing.
    const QByteArray& xml = Answer(int(state.range(0)));
    for (auto _ : state)
        BareParse(xml);
    // Total bytes over all iterations, from which the library reports a throughput; the product is
    // formed in 64 bits because many passes over a large text exceed the range of int.
    state.SetBytesProcessed(qint64(state.iterations()) * xml.size());
}

void BM_QtStreamReaderPass(benchmark::State& state)
{
    const QByteArray& xml = Answer(int(state.range(0)));
    for (auto _ : state)
        QtStreamPass(xml);
    state.SetBytesProcessed(qint64(state.iterations()) * xml.size());
}

void BM_XmlToRecordSet(benchmark::State& state)
{
    const QByteArray& xml = Answer(int(state.range(0)));
    for (auto _ : state)
        ReadRecordSet(xml);
    state.SetBytesProcessed(qint64(state.iterations()) * xml.size());
}

void BM_RowWriter(benchmark::State& state)
{
    auto rs = BenchRuns::MakeRuns(int(state.range(0)));
    for (auto _ : state) {
        TXmlRowWriter w(qsizetype(state.range(0)) * 260);
        // The columns are declared from the record set in field order, and the calls for each row
        // below follow the same order, 0 to 9. A change to the columns of MakeRuns needs the
        // matching change here.
        for (int c = 0; c < rs->FieldCount(); ++c)
            w.AddField(rs->FieldName(c), rs->FieldType(c));
        for (int r = 0; r < rs->StorageRowCount(); ++r) {
            w.BeginRow();
            w.AddInt(rs->IntAt(r, 0));
            w.AddInt(rs->IntAt(r, 1));
            w.AddText(rs->TextViewAt(r, 2));
            w.AddInt(rs->IntAt(r, 3));
            w.AddInt(rs->IntAt(r, 4));
            w.AddDateDay(rs->DateDayAt(r, 5));
            w.AddDateTimeMs(rs->DateTimeMsAt(r, 6));
            // Column 7 is the one column tested for null here; the others are written straight
            // from their typed accessors.
            if (rs->IsNullAt(r, 7))
                w.AddNull();
            else
                w.AddDateTimeMs(rs->DateTimeMsAt(r, 7));
            w.AddText(rs->TextViewAt(r, 8));
            w.AddText(rs->TextViewAt(r, 9));
            w.EndRow();
        }
        benchmark::DoNotOptimize(w.Finish().size());
    }
}

// Best of a few runs, for the ratio printed before the benchmark table.
double BestSeconds(void (*run)(const QByteArray&), const QByteArray& xml)
{
    double best = 1e9;
    for (int i = 0; i < 10; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run(xml);
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

// The argument is the row count that the functions read through state.range(0).
BENCHMARK(BM_BareParse)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtStreamReaderPass)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlToRecordSet)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowWriter)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Runs before BenchMain sees the arguments, so even a filtered run pays for these passes. The
    // sizes match those registered above, so the benchmarks reuse the texts cached here. With a
    // bare parse of 50 ms and a full read of 90 ms the printed ratio is 1.80.
    for (int rows : {100000, 1000000}) {
        const QByteArray& xml = Answer(rows);
        const double bare = BestSeconds(BareParse, xml);
        const double full = BestSeconds(ReadRecordSet, xml);
        const double qt = BestSeconds(QtStreamPass, xml);
        std::printf("%7d rows, %6.1f MB: bare parse %7.1f ms, XmlToRecordSet %7.1f ms, ratio %.2f "
                    "(goal <= 2); bare QXmlStreamReader pass %7.1f ms (%.2f x the bare parse)\n",
                    rows, xml.size() / 1e6, bare * 1e3, full * 1e3, full / bare, qt * 1e3,
                    qt / bare);
    }
    return BenchMain(argc, argv);
}
