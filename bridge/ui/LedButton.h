#pragma once
// CLedButton: a two-state indicator drawn like a lamp beside its text. Each state has an icon, a
// text colour and a background colour (by default the palette's button text, following palette
// changes, on whatever the indicator sits on). The icon sits vertically centred at the left edge (at the
// right edge with left text), then 3 pixels, then the text in one vertically centred line, aligned as set. A
// disabled indicator draws icon and text embossed. It takes no focus and does nothing when clicked.

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

#include <array>
#include <optional>

namespace ui {

class CLedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CLedButton(const QString& text = {}, QWidget* parent = nullptr);

    // The icon of state 0 or 1, drawn as a square of `heightPercent` of the control's height.
    void SetStateIcon(int state, const QIcon& icon, int heightPercent = 70);
    // Colours of a state; unset ones follow the palette.
    void SetStateColours(int state, std::optional<QColor> text, std::optional<QColor> background);
    // Repaints only when the state changes. States other than 0 and 1 are ignored.
    void SetState(int state);
    int State() const { return state_; }

    void SetTextAlignment(Qt::Alignment alignment); // left (default), centre or right
    void SetLeftText(bool leftText);                // icon at the right edge

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct StateLook {
        QIcon icon;
        int heightPercent = 70;
        std::optional<QColor> text;
        std::optional<QColor> background;
    };

    std::array<StateLook, 2> looks_;
    int state_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    bool leftText_ = false;
};

} // namespace ui
