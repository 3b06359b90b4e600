#pragma once
// TqmFindDialog: the list frame's find dialog. A small window built in code (no form): the text
// to find, the scope (one column or all of them, through the host's value combo), a find button
// that raises OnFind and leaves the dialog open for the next press, and Cancel that closes it.
//
// Its layout is in dialog units of its font: a horizontal unit is a quarter of the average
// character width, a vertical unit an eighth of the character height.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class TqmComboBoxValue;

class TqmFindDialog : public QObject
{
    Q_OBJECT
public:
    // Most characters the find text takes.
    static constexpr int MaxFindLength = 255;

    explicit TqmFindDialog(QObject* owner = nullptr);
    ~TqmFindDialog() override;

    void AddScope(const QString& value, const QString& caption);
    int ScopeCount() const;
    // Trimmed of blanks.
    QString FindText() const;
    void SetFindText(const QString& text);
    // Selects the item with this value; without one the first item is selected and the find text
    // cleared, since a remembered text makes no sense for a column that is gone.
    void SetScope(const QString& value);
    QString Scope() const;

    // The dialog's own line for the outcome of a search ("未找到"), left of the buttons; empty
    // again once the text or the scope changes.
    void SetFindStatus(const QString& text);
    QString FindStatus() const;
    QLabel* StatusLabel() const { return FStatus; }

    // Shows the dialog modally; returns when it is closed.
    void Execute();

    std::function<void(TqmFindDialog* Sender)> OnFind;

    // Runs while Execute's modal loop runs, once the dialog is up, so that tests and automation
    // can act on it (they must close it).
    static inline std::function<void(TqmFindDialog& dialog)> OnExecuteHook;

    // --- the window and its controls (object names: edFind, cbScope, btnFind, btnCancel)
    QDialog* Form() const { return FForm; }
    QLineEdit* Edit() const { return FEdit; }
    TqmComboBoxValue* ScopeCombo() const { return FScope; }
    QPushButton* FindButton() const { return FFind; }
    QPushButton* CancelButton() const { return FCancel; }

    // Dialog units of a font: the average width of "A".."Z""a".."z" (fraction dropped) and the
    // height of that text, in pixels.
    static void DialogUnits(const QFont& font, int& width, int& height);

private:
    void BuildForm();
    void FindClick();

    QDialog* FForm = nullptr;
    QLabel* FTextLabel = nullptr;
    QLabel* FScopeLabel = nullptr;
    QLineEdit* FEdit = nullptr;
    TqmComboBoxValue* FScope = nullptr;
    QPushButton* FFind = nullptr;
    QPushButton* FCancel = nullptr;
    QLabel* FStatus = nullptr;
};
