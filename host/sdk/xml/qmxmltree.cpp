// Record hierarchies from parent and key fields (rules in qmxml.h). Built without recursion so
// that a long parent chain cannot exhaust the stack; cycles are cut.
#include "qmxml.h"

#include <QHash>
#include <cmath>

// Turns the flat rows of a record set into a tree by matching each row's parent field against the
// key fields of the rows. One store holds the record set and a vector of nodes, and the nodes
// refer to each other by index into that vector. RecordSetToTree finds parents through a hash of
// key texts, cuts cycles, and only then links children and sets levels; the XML entry points parse
// first and pass their rows on to it. The tree pointer handed out keeps the whole store alive,
// while pointers from Parent and Item are borrowed from it.
ITreeData::~ITreeData() = default;

namespace {

class TTreeStore;

class TTreeNode final : public ITreeData
{
public:
    // Plain pointer, since the store owns its nodes: a counted one would be a cycle that never
    // frees.
    TTreeStore* Store = nullptr;
    int Row = -1;
    int ParentIndex = -1; // index into the store's nodes; -1 for the root
    int NodeLevel = 0;
    // Indexes into the store's nodes, so storage row + 1, not row numbers.
    std::vector<int> Children;

    bool IsRoot() const override { return Row < 0; }
    ITreeData* Parent() const override;
    int Count() const override { return int(Children.size()); }
    ITreeData* Item(int index) const override;
    int Level() const override { return NodeLevel; }
    int RecordIndex() const override { return Row; }
    QVariant Value(const QString& fieldName) const override;
    std::shared_ptr<TRecordset> Recordset() const override;
};

class TTreeStore
{
public:
    std::shared_ptr<TRecordset> Rows;
    std::vector<TTreeNode> Nodes; // [0] is the root, [r + 1] the node of storage row r
};

// A top-level record gives the root node here; only the root itself gives null.
ITreeData* TTreeNode::Parent() const
{
    return ParentIndex < 0 ? nullptr : &Store->Nodes[size_t(ParentIndex)];
}

ITreeData* TTreeNode::Item(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return &Store->Nodes[size_t(Children[size_t(index)])];
}

QVariant TTreeNode::Value(const QString& fieldName) const
{
    if (Row < 0 || !Store->Rows)
        return {};
    const int col = Store->Rows->FieldIndex(fieldName);
    return col < 0 ? QVariant() : Store->Rows->ValueAt(Row, col);
}

std::shared_ptr<TRecordset> TTreeNode::Recordset() const
{
    return Store->Rows;
}

// One text per key value so that parent and key compare across types: 5, 5.0 and "5" meet.
QString KeyText(const QVariant& value)
{
    // A null text means "no key", and callers test for it with isNull.
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Doubles below 9e15 hold whole numbers exactly, so 5.0 becomes "5"; 5.5 falls through to
        // its shortest text.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // " 007 " becomes "7" and meets the integer 7; text that is no number is compared trimmed.
        const qint64 i = text.toLongLong(&ok);
        return ok ? QString::number(i) : text;
    }
    default:
        return value.toString();
    }
}

// Must spell a value as KeyText does, or parent, key and root value would stop matching. Decimals
// are worked out from the scaled integer, with no rounding through double.
QString CellKeyText(const TRecordset& rs, int row, int col)
{
    if (rs.IsNullAt(row, col))
        return {};
    switch (rs.FieldType(col)) {
    case TFieldType::Integer:
        return QString::number(rs.IntAt(row, col));
    case TFieldType::Decimal: {
        const qint64 raw = rs.DecimalRawAt(row, col);
        qint64 factor = 1;
        for (int i = 0; i < rs.FieldScale(col); ++i)
            factor *= 10;
        // At scale 2, raw 500 gives "5", while 550 leaves a remainder and its text "5.50" is cut
        // to "5.5".
        if (raw % factor == 0)
            return QString::number(raw / factor);
        QString text = rs.DecimalTextAt(row, col);
        while (text.endsWith(u'0'))
            text.chop(1);
        return text;
    }
    case TFieldType::Float:
    case TFieldType::String:
    case TFieldType::Date:
    case TFieldType::DateTime:
    case TFieldType::Boolean:
        break;
    }
    return KeyText(rs.ValueAt(row, col));
}

} // namespace

// A null or empty record set succeeds with a lone root, and its field names are not checked. On
// failure the tree is left null.
bool RecordSetToTree(std::shared_ptr<TRecordset> rs, const QString& parentField,
                     const QString& keyField, const QVariant& rootValue,
                     std::shared_ptr<ITreeData>& tree, QString* error)
{
    tree.reset();
    auto store = std::make_shared<TTreeStore>();
    store->Rows = rs;
    const int rows = rs ? rs->StorageRowCount() : 0;
    int parentCol = -1, keyCol = -1;
    if (rs && rows > 0) {
        parentCol = rs->FieldIndex(parentField);
        keyCol = rs->FieldIndex(keyField);
        if (parentCol < 0 || keyCol < 0) {
            if (error)
                *error = QStringLiteral("Record tree: the answer has no field \"%1\".")
                             .arg(parentCol < 0 ? parentField : keyField);
            return false;
        }
    }
    // Sized once, before any address is taken: Parent and Item hand out pointers into this vector,
    // so it must not grow later.
    store->Nodes.resize(size_t(rows) + 1);
    for (auto& node : store->Nodes)
        node.Store = store.get();

    // Parent of each record: -1 for the top level.
    QHash<QString, int> byKey;
    byKey.reserve(rows);
    // Backwards, so that the first record of a repeated key is the one children attach to.
    for (int r = rows - 1; r >= 0; --r) {
        const QString key = CellKeyText(*rs, r, keyCol);
        // With key 7 in rows 2 and 5, row 5 goes in first and row 2 then replaces it.
        if (!key.isNull())
            byKey.insert(key, r);
    }
    const QString rootKey = KeyText(rootValue);
    std::vector<int> parentOf(size_t(rows), -1);
    for (int r = 0; r < rows; ++r) {
        const QString parentKey = CellKeyText(*rs, r, parentCol);
        // A null root key also equals an empty parent text, so such records are top level too.
        if (parentKey.isNull() || parentKey == rootKey)
            continue;
        const auto it = byKey.constFind(parentKey);
        // A record whose parent is unknown, or is itself, stays at the top level.
        if (it != byKey.constEnd() && it.value() != r)
            parentOf[size_t(r)] = it.value();
    }

    // Cut cycles: walk each chain once; a link back into the chain being walked goes.
    std::vector<quint8> state(size_t(rows), 0); // 0 new, 1 on the current chain, 2 done
    std::vector<int> chain;
    for (int start = 0; start < rows; ++start) {
        if (state[size_t(start)] != 0)
            continue;
        chain.clear();
        int r = start;
        while (r >= 0 && state[size_t(r)] == 0) {
            state[size_t(r)] = 1;
            chain.push_back(r);
            const int p = parentOf[size_t(r)];
            // For parents 0 to 1, 1 to 2 and 2 to 0, the walk from 0 cuts the link of row 2, which
            // becomes top level with 1 below it and 0 below that.
            if (p >= 0 && state[size_t(p)] == 1) {
                parentOf[size_t(r)] = -1;
                break;
            }
            r = p;
        }
        // Marked done only after the walk, so a later chain that joins this one is not taken for a
        // cycle.
        for (int c : chain)
            state[size_t(c)] = 2;
    }

    for (int r = 0; r < rows; ++r) {
        TTreeNode& node = store->Nodes[size_t(r) + 1];
        node.Row = r;
        // The shift by one sends -1 to the root at index 0 and row 4 to node 5.
        node.ParentIndex = parentOf[size_t(r)] + 1;
        store->Nodes[size_t(node.ParentIndex)].Children.push_back(r + 1);
    }
    // Levels top down, breadth first.
    std::vector<int> queue{0};
    // The queue grows inside the loop, hence the index. With cycles cut, each node is reached
    // once, after its parent's level is set.
    for (size_t i = 0; i < queue.size(); ++i) {
        const TTreeNode& node = store->Nodes[size_t(queue[i])];
        for (int child : node.Children) {
            store->Nodes[size_t(child)].NodeLevel = node.NodeLevel + 1;
            queue.push_back(child);
        }
    }
    TTreeNode* root = &store->Nodes[0];
    // Shares ownership of the store but points at its root node.
    tree = std::shared_ptr<ITreeData>(store, root);
    return true;
}

bool XmlDataToXmlTree(const QByteArray& utf8, const QString& parentField, const QString& keyField,
                      const QVariant& rootValue, std::shared_ptr<ITreeData>& tree, QString* error)
{
    std::shared_ptr<TRecordset> rs;
    if (!XmlToRecordSet(utf8, rs, error)) {
        tree.reset();
        return false;
    }
    return RecordSetToTree(rs, parentField, keyField, rootValue, tree, error);
}

bool XmlDataToXmlTree(const QString& xml, const QString& parentField, const QString& keyField,
                      const QVariant& rootValue, std::shared_ptr<ITreeData>& tree, QString* error)
{
    return XmlDataToXmlTree(xml.toUtf8(), parentField, keyField, rootValue, tree, error);
}
