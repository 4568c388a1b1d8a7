/*
 * Draws a two-state lamp indicator. Each setter changes one state's look or a layout flag and
 * calls update(), and paintEvent then draws the current state's look. Setters given a state other
 * than 0 or 1 do nothing.
 */
#include "LedButton.h"

#include <QPainter>
#include <QStyle>

namespace ui {

namespace {
constexpr int kGap = 3; // between icon and text
} // namespace

CLedButton::CLedButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFocusPolicy(Qt::NoFocus);
}

void CLedButton::SetStateIcon(int state, const QIcon& icon, int heightPercent) {
    if (state < 0 || state > 1)
        return;
    looks_[static_cast<std::size_t>(state)].icon = icon;
    looks_[static_cast<std::size_t>(state)].heightPercent = heightPercent;
    update();
}

void CLedButton::SetStateColours(int state, std::optional<QColor> text, std::optional<QColor> background) {
    if (state < 0 || state > 1)
        return;
    looks_[static_cast<std::size_t>(state)].text = text;
    looks_[static_cast<std::size_t>(state)].background = background;
    update();
}

void CLedButton::SetState(int state) {
    if ((state != 0 && state != 1) || state == state_)
        return;
    state_ = state;
    update();
}

void CLedButton::SetTextAlignment(Qt::Alignment alignment) {
    alignment_ = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void CLedButton::SetLeftText(bool leftText) {
    leftText_ = leftText;
    update();
}

QSize CLedButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int height = metrics.height() + 6;
    // Leaves room for a square icon as tall as the control, the gap, the text and 4 pixels: a font
    // height of 16 and text 60 wide give 89 by 22.
    return {height + kGap + metrics.horizontalAdvance(text()) + 4, height};
}

void CLedButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const StateLook& look = looks_[static_cast<std::size_t>(state_)];
    const QRect area = rect();
    // Without a colour of its own the lamp shows whatever it sits on (dialog or tab page), as the
    // face colour of the original platform did.
    if (look.background)
        painter.fillRect(area, *look.background);

    // Integer arithmetic: a height of 22 at 70% gives a side of 15 and a top offset of 3.
    const int side = area.height() * look.heightPercent / 100;
    const int iconTop = area.top() + (area.height() - side) / 2;
    // QRect's right() is width − 1, so the +1 puts the icon's right edge on the control's last
    // column.
    const QRect iconRect = leftText_ ? QRect(area.right() - side + 1, iconTop, side, side)
                                     : QRect(area.left(), iconTop, side, side);
    QRect textRect = area;
    // The text gets the rest of the control beyond the icon and the gap; text too long for it is
    // elided at its right end.
    if (leftText_)
        textRect.setRight(iconRect.left() - kGap - 1);
    else
        textRect.setLeft(iconRect.right() + 1 + kGap);
    // Only a horizontal alignment is stored, since the setter masks it, so vertical centring is
    // always added here.
    const int flags = static_cast<int>(alignment_) | Qt::AlignVCenter | Qt::TextSingleLine;
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());

    if (isEnabled()) {
        if (!look.icon.isNull() && side > 0)
            look.icon.paint(&painter, iconRect, Qt::AlignCenter, QIcon::Normal);
        painter.setPen(look.text.value_or(palette().color(QPalette::ButtonText)));
        painter.drawText(textRect, flags, shown);
        return;
    }
    // Embossed: a light copy one pixel down and right under a shadow-coloured one.
    if (!look.icon.isNull() && side > 0) {
        // Uses the icon's own Disabled mode; for the icons from Icons.cpp that is the same drawing
        // at lower opacity.
        const QPixmap disabled = look.icon.pixmap(iconRect.size(), devicePixelRatioF(), QIcon::Disabled);
        painter.drawPixmap(iconRect, disabled);
    }
    painter.setPen(palette().color(QPalette::Light));
    painter.drawText(textRect.translated(1, 1), flags, shown);
    painter.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, flags, shown);
}

} // namespace ui
