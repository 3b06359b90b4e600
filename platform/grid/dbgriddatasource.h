#pragma once
// TDataSource: the link between a data set and the controls that show it. A grid follows the
// data set its data source names; swapping the data set rebinds every follower.
#include "dataset.h"
#include "platform_global.h"

#include <QObject>
#include <QPointer>

class PXLM_PLATFORM_EXPORT TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr) : QObject(parent) {}

    // Held weakly: a data set freed by its owner reads as none.
    TDataSet* DataSet() const { return FDataSet.data(); }
    void SetDataSet(TDataSet* dataSet);

signals:
    void dataSetChanged();

private:
    QPointer<TDataSet> FDataSet;
};
