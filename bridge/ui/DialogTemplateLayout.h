#pragma once
// A Qt layout that places controls where a dialog template puts them: positions and sizes in
// dialog units (a quarter of the font's average character width across, an eighth of its height
// down), so the arrangement and proportions follow the dialog's font. Controls anchored to the
// right edge move across by the whole change of the dialog's width; the others stay.

#include <QLayout>
#include <QRect>
#include <QSize>

#include <memory>
#include <vector>

namespace ui {

class DialogTemplateLayout : public QLayout {
public:
    enum class Anchor { Stay, MoveWithWidth };

    // `templateSize` in dialog units: the size the dialog has before any resizing. With
    // `clipToControls`, the layout asks only for the room its controls take (a tab page whose
    // template is taller than the tab).
    explicit DialogTemplateLayout(QSize templateSize, bool clipToControls = false);
    ~DialogTemplateLayout() override;

    // Places `widget` (which becomes a child of the layout's widget) at `rect` in dialog units.
    void AddControl(QWidget* widget, QRect rect, Anchor anchor = Anchor::Stay);
    // The rectangle of `rect` (dialog units) in pixels of the layout's widget, before resizing.
    QRect ToPixels(QRect rect) const;
    // Dialog units to pixels for the layout's widget's font.
    static QRect ToPixels(QRect rect, const QFont& font);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        std::unique_ptr<QLayoutItem> item;
        QRect units;
        Anchor anchor;
    };
    QFont Font() const;

    QSize templateSize_;
    bool clipToControls_;
    std::vector<Entry> entries_;
};

} // namespace ui
