#pragma once
// Id lists as they are stored: sorted, then cut into chunks of at most kIdsPerChunk ids, one
// comma-separated value per chunk (one store call each).
#include <QString>
#include <QStringList>

inline constexpr int kIdsPerChunk = 550;

// The order of stored ids: 0 for equal texts; two integers compare as integers; anything else
// compares by the bytes of the texts (UTF-8). Gives -1 or 1 otherwise.
int CompareIds(const QString& a, const QString& b);

// Splits `text` by the stored-list rule (SplitStoredList) and sorts the entries ascending with
// CompareIds into `out`. False (and `out` untouched) when `text` is empty.
// CompareIds is not a strict order across mixed entries ("2", "10a", "10" go round in a circle);
// the sort is a merge sort, which gives some order for them and never runs out of its range.
bool SortIds(const QString& text, QStringList& out);

// Replaces the entries of `list` with their chunks in order: kIdsPerChunk entries joined with
// commas each, the last chunk holding the rest. False (and `list` untouched) when it is empty.
bool ChunkIds(QStringList& list);
