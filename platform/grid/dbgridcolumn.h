#pragma once
// TColumnEh: one column of the data-aware grid (TDBGridEh): the field it shows, its title, its
// alignment and width, word wrap, check boxes, auto width, key and caption lists and its own
// cell-parameter event. The grid owns its columns; every setter tells the grid so that the view
// follows.
#include "dataset.h"
#include "platform_global.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>

class TDBGridEh;
class TColumnEh;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// What a column shows, derived from its settings (and its field).
enum class TColumnEhType {
    ctCommon,
    ctPickList,
    ctLookup,
    ctKeyPickList,
    ctKeyImageList,
    ctCheckboxes,
    ctGraphicData
};

enum class TSortMarkerEh { smNoneEh, smDownEh, smUpEh };

PXLM_PLATFORM_EXPORT Qt::Alignment QtAlignmentOf(TAlignment alignment);

// The parameters of one data cell while the grid paints it. RecNo and Row name the painted row
// (1-based record number and storage row of the data set's record set), since painting does not
// move the data set's cursor.
struct TColCellParamsEh
{
    int RecNo = 0;
    int Row = -1;
    QString Text;
    Qt::CheckState CheckState = Qt::Unchecked;
    QColor Background;
    QColor FontColor;
    QFont Font;
    TAlignment Alignment = taLeftJustify;
};

// The look of a coded cell's text by its key: its colour (invalid: the grid's own) and weight.
struct TKeyStyleEh
{
    QColor FontColor;
    bool Bold = false;
    bool IsPlain() const { return !FontColor.isValid() && !Bold; }
};

// The column's own cell-parameter event, asked for every painted cell of the column.
using TColCellParamsEventEh =
    std::function<void(TColumnEh* Sender, bool EditMode, TColCellParamsEh& Params)>;

class PXLM_PLATFORM_EXPORT TColumnTitleEh
{
public:
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment alignment);
    TSortMarkerEh SortMarker() const { return FSortMarker; }
    void SetSortMarker(TSortMarkerEh marker);
    // The title acts as a button (pressed look, title-button click event).
    bool TitleButton() const { return FTitleButton; }
    void SetTitleButton(bool value);

private:
    friend class TColumnEh;
    friend class TDBGridEh;
    explicit TColumnTitleEh(TColumnEh* column) : FColumn(column) {}
    TColumnEh* FColumn;
    QString FCaption;
    TAlignment FAlignment = taLeftJustify;
    TSortMarkerEh FSortMarker = TSortMarkerEh::smNoneEh;
    bool FTitleButton = false;
};

class PXLM_PLATFORM_EXPORT TColumnEh
{
public:
    // Default width of a new column in pixels.
    static constexpr int DefaultWidth = 64;

    TDBGridEh* Grid() const { return FGrid; }
    // Position among the grid's columns, from 0. Setting moves the column when 0 <= n < count.
    int Index() const;
    void SetIndex(int index);

    QString FieldName() const { return FFieldName; }
    void SetFieldName(const QString& name);
    // The bound field of the grid's data set; invalid when the data set has no such field.
    TField Field() const;
    // Record-set column of the bound field, -1 when there is none.
    int FieldIndex() const;

    TColumnTitleEh* Title() { return &FTitle; }
    const TColumnTitleEh* Title() const { return &FTitle; }

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment alignment);
    int Width() const { return FWidth; }
    void SetWidth(int width);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    bool Checkboxes() const { return FCheckboxes; }
    void SetCheckboxes(bool value);
    bool AutoFitColWidth() const { return FAutoFitColWidth; }
    void SetAutoFitColWidth(bool value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);

    // Parallel lists: a cell whose value text equals KeyList[i] shows PickList[i] (key/caption
    // column), or ImageList[i] (key/image column).
    const QStringList& KeyList() const { return FKeyList; }
    void SetKeyList(const QStringList& keys);
    const QStringList& PickList() const { return FPickList; }
    void SetPickList(const QStringList& captions);
    // Parallel to KeyList: how the text of a cell whose value is KeyList[i] looks, wherever the
    // cell is shown (the grid's owner paints it, print and export carry it into their files).
    // Keys past the list's end look plain.
    const QList<TKeyStyleEh>& KeyStyles() const { return FKeyStyles; }
    void SetKeyStyles(const QList<TKeyStyleEh>& styles);
    // The style of a key index (KeyIndexAt), null when it looks plain.
    const TKeyStyleEh* KeyStyle(int keyIndex) const
    {
        return keyIndex >= 0 && keyIndex < FKeyStyles.size() && !FKeyStyles[keyIndex].IsPlain()
                   ? &FKeyStyles[keyIndex]
                   : nullptr;
    }
    const QList<QPixmap>& ImageList() const { return FImageList; }
    void SetImageList(const QList<QPixmap>& images);

    TColumnEhType GetColumnType() const;

    // A column of seconds (an integer field) shows them as "h:mm:ss", and is printed and
    // exported as a duration.
    bool DurationFormat() const { return FDurationFormat; }
    void SetDurationFormat(bool value);
    // "h:mm:ss" of a number of seconds (hours past 24 keep counting; below 0 reads as 0).
    static QString FormatDuration(qint64 seconds);

    // Text of a storage row as the column shows it: the caption for a matching key, the field's
    // display text otherwise; empty without a field.
    QString DisplayTextAt(int row) const;
    // The same for the data set's current row.
    QString DisplayText() const;
    // Index into KeyList of a storage row's value, -1 when none matches.
    int KeyIndexAt(int row) const;

    TColCellParamsEventEh OnGetCellParams;

    // Removes the column from its grid and frees it.
    void Free();

private:
    friend class TDBGridEh;
    friend class TColumnTitleEh;
    explicit TColumnEh(TDBGridEh* grid);
    void Changed(bool layout);

    TDBGridEh* FGrid;
    QString FFieldName;
    TColumnTitleEh FTitle{this};
    TAlignment FAlignment = taLeftJustify;
    int FWidth = DefaultWidth;
    bool FWordWrap = false;
    bool FCheckboxes = false;
    bool FAutoFitColWidth = false;
    bool FVisible = true;
    bool FDurationFormat = false;
    QStringList FKeyList;
    QStringList FPickList;
    QList<TKeyStyleEh> FKeyStyles;
    QList<QPixmap> FImageList;
    mutable QHash<QString, int> FKeyIndex; // built on first use
    mutable bool FKeyIndexValid = false;
};
