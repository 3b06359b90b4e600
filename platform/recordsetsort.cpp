// Sort texts of a record set and the sort of its view.
#include "recordsetdata.h"

std::shared_ptr<TRecordsetFilter> ParseRecordsetFilter(const TRecordsetData&, const QString&,
                                                       QString& error)
{
    // The null return tells the caller there is no filter, and the reason travels in the error
    // text instead of an exception.
    error = QStringLiteral("filter not available yet");
    return nullptr;
}

bool ParseRecordsetSort(const TRecordsetData&, const QString&, std::vector<TSortKey>& keys,
                        QString&)
{
    // Keys left from an earlier sort are dropped, so a caller that reuses its vector never sees
    // them again.
    keys.clear();
    return true;
}

void SortRecordsetRows(const TRecordsetData&, const std::vector<TSortKey>&, std::vector<qint32>&) {}

bool NormaliseSearchValue(const RecordsetInternal::TColumn&, const QVariant&, TSearchValue&)
{
    return false;
}

const RecordsetInternal::THashIndex& TRecordsetData::Index(const std::vector<int>& cols,
                                                           bool caseInsensitive) const
{
    auto index = std::make_unique<RecordsetInternal::THashIndex>();
    index->Cols = cols;
    index->CaseInsensitive = caseInsensitive;
    // Ownership moves into Indexes before the reference is taken. The index is its own heap
    // object, so growth of the container moves just the pointer and references handed out earlier
    // stay valid.
    Indexes.push_back(std::move(index));
    return *Indexes.back();
}

int TRecordset::Locate(const std::vector<int>&, const QVariantList&, bool, int) const
{
    return 0;
}

std::vector<int> TRecordset::FindRows(const std::vector<int>&, const QVariantList&, bool) const
{
    return {};
}
