/*
 * A list dialog whose controls sit at fixed template positions. The caller fills the public fields
 * after construction, and the first showEvent copies them into the controls through OnInitDialog,
 * once only. ApplyOkRule runs on every selection change and after the two selection buttons, so OK
 * is enabled exactly while something is selected. accept collects the selected texts.
 */
#include "ItemSelectionDlg.h"

#include "DialogTemplateLayout.h"

#include "framework/TextConversion.h"

#include <QListWidget>
#include <QPushButton>

namespace ui {

ItemSelectionDlg::ItemSelectionDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ItemSelectionDlg"));
    setWindowTitle(QStringLiteral("Dialog"));
    auto* layout = new DialogTemplateLayout(QSize(163, 251));
    setLayout(layout);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("itemList"));
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    selectAll_ = new QPushButton(QStringLiteral("Select All"));
    selectAll_->setAutoDefault(false);
    selectNone_ = new QPushButton(QStringLiteral("Select None"));
    selectNone_->setAutoDefault(false);
    // OK is the default and the other buttons are not auto-default, so Enter triggers OK.
    ok_ = new QPushButton(QStringLiteral("OK"));
    ok_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    layout->AddControl(list_, {7, 6, 149, 188});
    layout->AddControl(selectAll_, {24, 200, 50, 14});
    layout->AddControl(selectNone_, {89, 200, 50, 14});
    layout->AddControl(ok_, {52, 230, 50, 14});
    layout->AddControl(cancel, {106, 230, 50, 14});

    connect(list_, &QListWidget::itemSelectionChanged, this, &ItemSelectionDlg::ApplyOkRule);
    // Goes through the overridden accept, which ignores the double click when nothing is selected.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(selectAll_, &QPushButton::clicked, this, [this] {
        list_->selectAll();
        ApplyOkRule();
    });
    connect(selectNone_, &QPushButton::clicked, this, [this] {
        list_->clearSelection();
        ApplyOkRule();
    });
    connect(ok_, &QPushButton::clicked, this, &ItemSelectionDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &ItemSelectionDlg::reject);
}

void ItemSelectionDlg::showEvent(QShowEvent* event) {
    // Later shows keep the list and selection as the user left them; changing the public fields
    // after the first show has no effect.
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void ItemSelectionDlg::OnInitDialog() {
    setWindowTitle(title);
    selectAll_->setEnabled(multipleSelection);
    list_->setSelectionMode(multipleSelection ? QAbstractItemView::ExtendedSelection
                                              : QAbstractItemView::SingleSelection);
    list_->clear();
    for (const std::string& item : items)
        list_->addItem(framework::Utf8ToQString(item));
    ApplyOkRule();
}

void ItemSelectionDlg::ApplyOkRule() {
    ok_->setEnabled(!list_->selectedItems().isEmpty());
}

void ItemSelectionDlg::accept() {
    if (list_->selectedItems().isEmpty())
        return; // a double click on empty space, or Enter with nothing chosen
    // Cleared first so that a second accept does not append. Texts come out in list order, not in
    // the order they were selected.
    result.clear();
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->isSelected())
            result.push_back(framework::QStringToUtf8(list_->item(row)->text()));
    QDialog::accept();
}

} // namespace ui
