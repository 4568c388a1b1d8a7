#include "DialogTemplateLayout.h"

#include <QFontMetrics>
#include <QWidget>
#include <QWidgetItem>

#include <cmath>

namespace ui {

namespace {

struct BaseUnits {
    double x;
    double y;
};

// The average width of the Latin letters and the line height of the font: what dialog units
// are measured in.
BaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {letters / 52.0, metrics.height()};
}

} // namespace

DialogTemplateLayout::DialogTemplateLayout(QSize templateSize, bool clipToControls)
    : templateSize_(templateSize), clipToControls_(clipToControls) {
    setContentsMargins(0, 0, 0, 0);
    setSizeConstraint(QLayout::SetMinimumSize);
}

DialogTemplateLayout::~DialogTemplateLayout() = default;

QRect DialogTemplateLayout::ToPixels(QRect rect, const QFont& font) {
    const BaseUnits base = BaseUnitsOf(font);
    const auto x = [&](int units) { return static_cast<int>(std::lround(units * base.x / 4.0)); };
    const auto y = [&](int units) { return static_cast<int>(std::lround(units * base.y / 8.0)); };
    const int left = x(rect.x());
    const int top = y(rect.y());
    return {left, top, x(rect.x() + rect.width()) - left, y(rect.y() + rect.height()) - top};
}

QFont DialogTemplateLayout::Font() const {
    return parentWidget() != nullptr ? parentWidget()->font() : QFont();
}

QRect DialogTemplateLayout::ToPixels(QRect rect) const {
    return ToPixels(rect, Font());
}

void DialogTemplateLayout::AddControl(QWidget* widget, QRect rect, Anchor anchor) {
    addChildWidget(widget);
    entries_.push_back({std::make_unique<QWidgetItem>(widget), rect, anchor});
    invalidate();
}

void DialogTemplateLayout::addItem(QLayoutItem* item) {
    // Items without a template rectangle sit at the origin with their own size.
    entries_.push_back({std::unique_ptr<QLayoutItem>(item), QRect(), Anchor::Stay});
}

int DialogTemplateLayout::count() const {
    return static_cast<int>(entries_.size());
}

QLayoutItem* DialogTemplateLayout::itemAt(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return entries_[static_cast<std::size_t>(index)].item.get();
}

QLayoutItem* DialogTemplateLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    auto it = entries_.begin() + index;
    QLayoutItem* item = it->item.release();
    entries_.erase(it);
    return item;
}

QSize DialogTemplateLayout::sizeHint() const {
    return minimumSize();
}

QSize DialogTemplateLayout::minimumSize() const {
    if (!clipToControls_)
        return ToPixels(QRect(QPoint(0, 0), templateSize_)).size();
    QRect bounds;
    for (const Entry& entry : entries_)
        if (!entry.units.isNull())
            bounds = bounds.united(entry.units);
    // A margin below and right of the last controls, as a template has round its controls.
    const QRect pixels = ToPixels(QRect(0, 0, bounds.right() + 5, bounds.bottom() + 5));
    return pixels.size();
}

void DialogTemplateLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const int grownBy = rect.width() - ToPixels(QRect(QPoint(0, 0), templateSize_)).width();
    for (Entry& entry : entries_) {
        QRect target =
            entry.units.isNull() ? QRect(QPoint(0, 0), entry.item->sizeHint()) : ToPixels(entry.units);
        if (entry.anchor == Anchor::MoveWithWidth)
            target.translate(grownBy, 0);
        // The template's rectangle exactly: a widget's own size policy (a push button's fixed
        // height, say) must not move or shrink it within the rectangle.
        if (QWidget* widget = entry.item->widget())
            widget->setGeometry(target.translated(rect.topLeft()));
        else
            entry.item->setGeometry(target.translated(rect.topLeft()));
    }
}

} // namespace ui
