// XmlDataToXmlTree over any bytes, with the account sets' parent and key fields: whatever it
// builds holds every record exactly once, under a parent that points back to it.
#include "fuzzsupport.h"
#include "qmxml.h"

#include <QByteArray>
#include <vector>

namespace {

// Walks without recursion: a hostile answer may nest as deep as it has rows.
int CountAndCheck(ITreeData* root, int recordCount)
{
    std::vector<char> seen(size_t(recordCount), 0);
    std::vector<ITreeData*> todo{root};
    int nodes = 0;
    while (!todo.empty()) {
        ITreeData* node = todo.back();
        todo.pop_back();
        for (int i = 0; i < node->Count(); ++i) {
            ITreeData* child = node->Item(i);
            FUZZ_CHECK(child);
            FUZZ_CHECK(child->Parent() == node);
            FUZZ_CHECK(!child->IsRoot());
            FUZZ_CHECK(child->Level() == node->Level() + 1);
            const int row = child->RecordIndex();
            FUZZ_CHECK(row >= 0 && row < recordCount);
            FUZZ_CHECK(!seen[size_t(row)]);
            seen[size_t(row)] = 1;
            ++nodes;
            todo.push_back(child);
        }
    }
    return nodes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::shared_ptr<ITreeData> tree;
    QString error;
    if (!XmlDataToXmlTree(bytes, QStringLiteral("L_SJZT"), QStringLiteral("l_id"), QVariant(0),
                          tree, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(tree);
    FUZZ_CHECK(tree->IsRoot());
    FUZZ_CHECK(tree->RecordIndex() == -1);
    const std::shared_ptr<TRecordset> rs = tree->Recordset();
    const int rows = rs ? rs->StorageRowCount() : 0;
    FUZZ_CHECK(CountAndCheck(tree.get(), rows) == rows);
    // A text key for the root compares as well as a number.
    std::shared_ptr<ITreeData> byText;
    XmlDataToXmlTree(bytes, QStringLiteral("VC_PARENT"), QStringLiteral("VC_CODE"),
                     QVariant(QStringLiteral("0")), byText);
    if (byText) {
        const std::shared_ptr<TRecordset> rs2 = byText->Recordset();
        const int rows2 = rs2 ? rs2->StorageRowCount() : 0;
        FUZZ_CHECK(CountAndCheck(byText.get(), rows2) == rows2);
    }
    return 0;
}
