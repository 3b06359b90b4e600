#pragma once
// IRunListView: what a window that shows the run list offers to a program that drives it
// without a person, such as `pxlm-host export`: the filters handed over in one call, so that the
// caller needs the window only to draw, not its filter widgets by name in a fixed order. The host
// finds it with qobject_cast, across the module boundary.
#include "runlistquery.h"

#include <QtPlugin>

class IRunListView
{
public:
    virtual ~IRunListView() = default;
    // Puts `filters` into the filter bar (dates only when valid) and reloads the list in front
    // once, with all of them in place.
    virtual void ShowRuns(const TRunListFilters& filters) = 0;
};

#define IRunListView_iid "pxlm.monitor.IRunListView/1.0"
Q_DECLARE_INTERFACE(IRunListView, IRunListView_iid)
