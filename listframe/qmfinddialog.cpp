/*
 * Builds the find window in code and runs it modally. BuildForm runs in the constructor because
 * the other methods work on the controls it creates. A caller adds scopes before choosing one with
 * SetScope, sets OnFind and calls Execute. While the modal loop runs, each press of the find
 * button goes through FindClick to OnFind, whose handler can read FindText and Scope and answer
 * through SetFindStatus.
 */
#include "qmfinddialog.h"

#include "qmcomboboxvalue.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

// Multiply-divide rounded to the nearest pixel, halves away from zero.
int MulDiv(int number, int numerator, int denominator)
{
    // Half the divisor is added before the division, which drops the fraction: 50 units at a width
    // of 7 give 350, then 352 / 4 = 88 for 87.5. The 64-bit product cannot overflow.
    const qint64 product = qint64(number) * numerator;
    const qint64 half = denominator / 2;
    return int(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

QWidget* OwnerWindow(QObject* owner)
{
    // An owner that is no widget gives null; the form then has no parent and takes the
    // application's font.
    auto* widget = qobject_cast<QWidget*>(owner);
    return widget ? widget->window() : nullptr;
}

} // namespace

void TqmFindDialog::DialogUnits(const QFont& font, int& width, int& height)
{
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    // The 52 is the number of letters measured, so a text 370 pixels wide gives 7.
    width = metrics.horizontalAdvance(letters) / 52;
    height = metrics.height();
}

TqmFindDialog::TqmFindDialog(QObject* owner) : QObject(owner)
{
    BuildForm();
}

TqmFindDialog::~TqmFindDialog()
{
    // The form's parent is the owner's window or nothing, not this object, so it would not be
    // deleted along with it.
    delete FForm;
}

void TqmFindDialog::BuildForm()
{
    QWidget* ownerWindow = OwnerWindow(parent());
    FForm = new QDialog(ownerWindow, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    FForm->setObjectName(QStringLiteral("qmFindDialog"));
    FForm->setWindowTitle(QStringLiteral("查找"));
    FForm->setModal(true);
    // The font of the window the list lives in, the application's without one.
    FForm->setFont(ownerWindow ? ownerWindow->font() : QApplication::font());

    int w = 0;
    int h = 0;
    DialogUnits(FForm->font(), w, h);
    // Both scale to the measured font: with w = 7 and h = 16, dx(8) is 14 pixels and dy(14) is 28.
    auto dx = [w](int units) { return MulDiv(units, w, 4); };
    auto dy = [h](int units) { return MulDiv(units, h, 8); };

    FTextLabel = new QLabel(QStringLiteral("查找内容"), FForm);
    FTextLabel->adjustSize();
    FTextLabel->move(dx(8), dy(12));

    FEdit = new QLineEdit(FForm);
    FEdit->setObjectName(QStringLiteral("edFind"));
    FEdit->setMaxLength(MaxFindLength);
    // The edit starts 4 pixels above its label, as the combo below does. The height comes from the
    // size hint, so the rows beneath are placed from real bottoms instead of fixed units.
    FEdit->setGeometry(dx(48), dy(12) - 4, dx(124), FEdit->sizeHint().height());
    FTextLabel->setBuddy(FEdit);
    const int editBottom = FEdit->geometry().top() + FEdit->height();

    FScopeLabel = new QLabel(QStringLiteral("查找范围"), FForm);
    FScopeLabel->adjustSize();
    FScopeLabel->move(dx(8), editBottom + 16);

    FScope = new TqmComboBoxValue(FForm);
    FScope->setObjectName(QStringLiteral("cbScope"));
    FScope->setMaxVisibleItems(24);
    FScope->setGeometry(dx(48), editBottom + 12, dx(124), FScope->sizeHint().height());
    FScopeLabel->setBuddy(FScope);
    const int comboBottom = FScope->geometry().top() + FScope->height();

    FFind = new QPushButton(QStringLiteral("查找"), FForm);
    FFind->setObjectName(QStringLiteral("btnFind"));
    FFind->setDefault(true);
    FFind->setAutoDefault(true);
    FFind->setGeometry(dx(63), comboBottom + 15, dx(50), dy(14));

    FCancel = new QPushButton(QStringLiteral("取消"), FForm);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    // A focused auto-default button becomes the dialog's default, so this keeps Enter on the find
    // button even while Cancel has the focus.
    FCancel->setAutoDefault(false);
    FCancel->setGeometry(dx(117), comboBottom + 15, dx(50), dy(14));

    // Escape rejects a QDialog, which is what the cancel button does.
    connect(FCancel, &QPushButton::clicked, FForm, &QDialog::reject);
    connect(FFind, &QPushButton::clicked, this, &TqmFindDialog::FindClick);

    // Beside the buttons, so the dialog keeps its size; a search without a match says so here
    // rather than in a message box that would have to be closed before the next search.
    FStatus = new QLabel(FForm);
    FStatus->setObjectName(QStringLiteral("lblFindStatus"));
    // Ends 2 pixels short of the find button: with w = 7 it starts at 14 and is 110 - 14 - 2 = 94
    // wide, up to 108.
    FStatus->setGeometry(dx(8), comboBottom + 15, dx(63) - dx(8) - 2, dy(14));
    FStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // textEdited fires for typing but not for setText, so SetFindText leaves the status as it is;
    // the scope's signal below also fires for changes made in code.
    connect(FEdit, &QLineEdit::textEdited, FStatus, &QLabel::clear);
    connect(FScope, qOverload<int>(&QComboBox::currentIndexChanged), FStatus, &QLabel::clear);

    FForm->setFixedSize(dx(180), FCancel->geometry().top() + FCancel->height() + 13);
}

void TqmFindDialog::FindClick()
{
    if (OnFind) {
        const auto handler = OnFind; // the handler may reassign the event
        handler(this);
    }
}

void TqmFindDialog::SetFindStatus(const QString& text)
{
    FStatus->setText(text);
}

QString TqmFindDialog::FindStatus() const
{
    return FStatus->text();
}

void TqmFindDialog::AddScope(const QString& value, const QString& caption)
{
    FScope->AddItemValue(value, caption);
}

int TqmFindDialog::ScopeCount() const
{
    return FScope->Count();
}

QString TqmFindDialog::FindText() const
{
    return FEdit->text().trimmed();
}

void TqmFindDialog::SetFindText(const QString& text)
{
    FEdit->setText(text);
    FEdit->selectAll();
}

void TqmFindDialog::SetScope(const QString& value)
{
    // An empty combo has no first item to fall back on, so the find text is kept then.
    if (FScope->SetValue(value) || FScope->Count() == 0)
        return;
    FScope->setCurrentIndex(0);
    FEdit->clear();
}

QString TqmFindDialog::Scope() const
{
    return FScope->GetValue();
}

void TqmFindDialog::Execute()
{
    if (QScreen* screen = FForm->screen()) {
        QRect frame = FForm->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        FForm->move(frame.topLeft());
    }
    FEdit->setFocus();
    FEdit->selectAll();
    if (OnExecuteHook) {
        // exec blocks, so the hook is queued before it and runs from the modal loop. With the form
        // as context, the call is dropped if the form is deleted first.
        QTimer::singleShot(0, FForm, [this] {
            const auto hook = OnExecuteHook;
            if (hook)
                hook(*this);
        });
    }
    FForm->exec();
}
