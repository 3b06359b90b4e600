#pragma once
// ImageList_PortType: the twelve 16 x 16 images of the account-set dialogs' trees and actions,
// drawn by code at first use (our own drawings, no third-party artwork):
//    0 group node, expanded      1 parent account set       2 sub-account set
//    3 group node, collapsed     4 category                 5 new category
//    6 change category           7 delete category          8 down
//    9 up                       10 move to                 11 settings
#include <QIcon>
#include <QList>

inline constexpr int kPortTypeImageCount = 12;

const QList<QIcon>& PortTypeImages();

#include <QFont>

// The font of the account-set dialogs: the platform's CJK font (Noto Sans CJK SC here), 12
// pixels high, in place of the Windows font 宋体.
QFont SelectionDialogFont();
