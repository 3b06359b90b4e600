// Record hierarchies from parent and key fields.
#include "qmxml.h"

ITreeData::~ITreeData() = default;

bool RecordSetToTree(std::shared_ptr<TRecordset>, const QString&, const QString&, const QVariant&,
                     std::shared_ptr<ITreeData>& tree, QString* error)
{
    // Reset before anything else, so that a caller who passes in an older tree does not go on
    // using it after a failure.
    tree.reset();
    if (error)
        *error = QStringLiteral("not available yet");
    return false;
}

// Works in two steps, text to record set and record set to tree. The error text comes from the
// step that failed.
bool XmlDataToXmlTree(const QByteArray& utf8, const QString& parentField, const QString& keyField,
                      const QVariant& rootValue, std::shared_ptr<ITreeData>& tree, QString* error)
{
    std::shared_ptr<TRecordset> rs;
    if (!XmlToRecordSet(utf8, rs, error)) {
        // RecordSetToTree is not reached on this path, so the old tree has to be dropped here.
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
