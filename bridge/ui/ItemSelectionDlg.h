#pragma once
// A modal list to choose from: the caller sets the title, the items (UTF-8, shown in order) and
// single or multiple selection; after OK `result` holds the chosen texts. In single selection
// OK is enabled only while an item is selected, and "Select All" stays disabled.

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace ui {

class ItemSelectionDlg : public QDialog {
    Q_OBJECT
public:
    explicit ItemSelectionDlg(QWidget* parent = nullptr);

    QString title;
    std::vector<std::string> items;
    std::vector<std::string> result;
    bool multipleSelection = false;

    QListWidget* List() const { return list_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* SelectAllButton() const { return selectAll_; }
    QPushButton* SelectNoneButton() const { return selectNone_; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    void ApplyOkRule();

    QListWidget* list_;
    QPushButton* selectAll_;
    QPushButton* selectNone_;
    QPushButton* ok_;
    bool initialised_ = false;
};

} // namespace ui
