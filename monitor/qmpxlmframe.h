#pragma once
// TqmPXLMFrame: the list of bookkeeping runs. A TBaseListFrame whose columns are fixed here and
// whose rows come from TRunListQuery (the business service PXLM_list); the filters belong to the
// owner, which hands the parameter string over through OnGetParams at every refresh.
#include "baselistframe.h"

#include <functional>

// The owner's parameter builder: fills the parameter string (empty on entry) and answers whether
// the query may run at all.
using TGetParamsEvent = std::function<bool(QString& params)>;

class TqmPXLMFrame : public TBaseListFrame
{
    Q_OBJECT
public:
    // Field, column specification, key list and caption list of each column, in grid order.
    struct TRunColumn
    {
        const char* field;
        const char* spec;
        const char* keys;
        const char* captions;
    };
    static const std::vector<TRunColumn>& RunColumns();
    // Columns that stay in view when the grid scrolls sideways.
    static constexpr int FrozenColumnCount = 2;

    explicit TqmPXLMFrame(QWidget* owner = nullptr);
    ~TqmPXLMFrame() override;

    // Holds the record set of the last successful answer.
    TDataSet* ADODataSet1 = nullptr;
    TGetParamsEvent OnGetParams;

    // The OnRefresh handler: asks the owner for the parameters and TRunListQuery for the runs.
    void LoadRuns(TDataSet*& ADataSet);
};

// The navigation leaf's factory: a run list in `owner`'s client area. `value` is not used.
TBaseListFrame* CreateRunListFrame(QWidget* owner, int value, TGetParamsEvent params);
