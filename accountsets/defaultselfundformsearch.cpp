// The default-selection dialog's caption search, its parent/child check options and its
// category mode, kept in the dialog's own ini file (HostExeIniFilename).
//
// Ini layout (plain text, editable by hand):
//   [<setting section>]  ParentCheck=True|False, ChildCheck=True|False
//   [ModalCheck_<module code>]  ModalCheck=1 (many categories) | 2 (one category)
#include "defaultselfundform.h"
#include "qmini.h"
#include "qmmsgbox.h"
#include "qmutils.h"
#include "selectiontree.h"
#include "userdefaultstore.h"

#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace {
const QString kParentCheckKey = QStringLiteral("ParentCheck");
const QString kChildCheckKey = QStringLiteral("ChildCheck");
const QString kModeKey = QStringLiteral("ModalCheck");
const QString kSwitchCaption = QStringLiteral("确认切换模式");
const QString kSaveFailureCaption = QStringLiteral("保存设置");

// A setting the user has just changed and that could not be stored (a full disk, a file that is
// not UTF-8): he is told why, and the caller undoes the change.
void ReportIniFailure()
{
    qmMsgBox(IniWriteFailedMessage(), kSaveFailureCaption, qmmb::kIconWarning);
}

// Flips a check item stored under `key`; a flip that cannot be stored is reported and undone.
void ToggleStoredCheck(QAction* item, const QString& file, const QString& section,
                       const QString& key)
{
    item->setChecked(!item->isChecked());
    if (!WriteIniValue(file, section, key, item->isChecked())) {
        ReportIniFailure();
        item->setChecked(!item->isChecked());
    }
}

QString ModeSection(const QString& moduleCode)
{
    return QStringLiteral("ModalCheck_") + moduleCode;
}

// An option is on unless its stored value is "FALSE" in any letter case.
bool OptionOn(const QString& file, const QString& section, const QString& key)
{
    QString value;
    ReadIniValue(file, section, key, value);
    return value.toUpper() != QStringLiteral("FALSE");
}
} // namespace

// --- search

void TDefaultSelFundForm_Pub::btn1Click()
{
    FindNext(edt1->text().trimmed());
}

bool TDefaultSelFundForm_Pub::FindNext(const QString& text)
{
    return selectiontree::FindNext(FTree, text, FFindIndex);
}

// --- check options

void TDefaultSelFundForm_Pub::FormCreate()
{
    FIniFile = HostExeIniFilename();
}

void TDefaultSelFundForm_Pub::LoadCheckOptions(const QString& section)
{
    FSettingSection = section;
    FSettingAction->setVisible(!section.isEmpty());
    if (section.isEmpty())
        return;
    miParentCheck->setChecked(OptionOn(FIniFile, section, kParentCheckKey));
    miChildCheck->setChecked(OptionOn(FIniFile, section, kChildCheckKey));
}

void TDefaultSelFundForm_Pub::btnSettingClick()
{
    pmSetting->popup(btnSetting->mapToGlobal(btnSetting->rect().bottomLeft()));
}

void TDefaultSelFundForm_Pub::btndztClick()
{
    Popztsz->popup(btndzt->mapToGlobal(btndzt->rect().bottomLeft()));
}

void TDefaultSelFundForm_Pub::miParentCheckClick()
{
    ToggleStoredCheck(miParentCheck, FIniFile, FSettingSection, kParentCheckKey);
}

void TDefaultSelFundForm_Pub::miChildCheckClick()
{
    ToggleStoredCheck(miChildCheck, FIniFile, FSettingSection, kChildCheckKey);
}

// --- category mode

QString TDefaultSelFundForm_Pub::StoredMode() const
{
    QString value;
    ReadIniValue(FIniFile, ModeSection(FSession.ModuleCode), kModeKey, value);
    return value;
}

void TDefaultSelFundForm_Pub::InitCategoryMode(const QString& mode)
{
    // The menu is put into the opposite of the wanted mode, and the click handler brings it
    // into the wanted one (storing it on a first use).
    mnidfl->setChecked(mode == QStringLiteral("2"));
    const QString stored = StoredMode();
    if (!stored.isEmpty())
        mnidfl->setChecked(stored == QStringLiteral("2"));
    mniyfl->setChecked(!mnidfl->isChecked());
    mnidflClick(mnidfl->isChecked() ? mniyfl : mnidfl);
}

void TDefaultSelFundForm_Pub::mnidflClick(QAction* sender)
{
    if (!sender)
        return;
    if (sender->objectName() == QStringLiteral("mnidfl")) {
        if (mnidfl->isChecked())
            return;
        mnidfl->setChecked(true);
        mniyfl->setChecked(false);
    } else {
        if (mniyfl->isChecked())
            return;
        mniyfl->setChecked(true);
        mnidfl->setChecked(false);
    }
    FSession.MultiCategory = mnidfl->isChecked();
    const QString mode =
        IIF(mnidfl->isChecked(), QStringLiteral("1"), QStringLiteral("2")).toString();
    const QString stored = StoredMode();

    const auto undo = [this] {
        mnidfl->setChecked(!mnidfl->isChecked());
        mniyfl->setChecked(!mniyfl->isChecked());
        FSession.MultiCategory = mnidfl->isChecked();
    };

    if (!stored.isEmpty() && stored != mode) {
        if (!mnidfl->isChecked()) {
            // Towards one category: no account set may sit in two categories already.
            const TStoreAnswer check = StoreCall(QStringLiteral("CheckUserDefaultGet"),
                                                 CheckUserDefaultGetParams(FSession.ModuleCode));
            if (!check.Ok) {
                // Without the check the switch could leave account sets in two categories of a
                // one-category tree; a failure never passes for "no duplicates".
                qmMsgBox(check.Message.isEmpty()
                             ? QStringLiteral("无法检查账套是否在多个分类中，未切换账套设置。")
                             : check.Message,
                         kReadFailureCaption, kReadFailureFlags);
                undo();
                return;
            }
            if (check.RowCount() > 0) {
                const QStringList sts = check.Column(QStringLiteral("sts"));
                qmMsgBox(sts.value(0) + QStringLiteral("\r\n") +
                             QStringLiteral("如果要切换为‘账套在一个分类’，请将重复的账套先删除后"
                                            "再切换！"),
                         kSwitchCaption, 288);
                undo();
                return;
            }
        }
        const QString target = mnidfl->isChecked() ? QStringLiteral("‘账套在多个分类’")
                                                   : QStringLiteral("‘账套在一个分类’");
        if (qmMsgBox(QStringLiteral("请确认是否切换账套设置，切换为:") + target, kSwitchCaption,
                     289) != qmmb::kIdOk) {
            undo();
            return;
        }
        if (!WriteIniValue(FIniFile, ModeSection(FSession.ModuleCode), kModeKey, mode)) {
            // Closing now would open the dialog again in the old mode without a word.
            ReportIniFailure();
            undo();
            return;
        }
        // The tree was built in the old mode: the dialog closes as cancelled, nothing is
        // stored, and the next opening builds the tree in the new mode. Before the dialog runs
        // only the result is set (a modal run starts afresh).
        if (isVisible())
            done(QDialog::Rejected);
        else
            setResult(QDialog::Rejected);
    }
    if (stored != mode)
        WriteIniValue(FIniFile, ModeSection(FSession.ModuleCode), kModeKey, mode);
}
