/*
 * Turns drawing routines into QIcons. Each public function wraps one routine in a DrawnIconEngine,
 * and Qt calls the engine's paint or pixmap with whatever size a view needs, so the routine runs
 * afresh for that rectangle. Every routine first fits itself into the centred square of the
 * rectangle and scales all coordinates by that square's side, so shapes keep their proportions at
 * any size. The disabled look comes from the engine alone, as lower opacity over the same drawing.
 */
#include "Icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

#include <cmath>
#include <functional>
#include <numbers>

namespace ui {

namespace {

using Draw = std::function<void(QPainter&, const QRectF&)>;

// Draws the icon afresh for each requested size, so it stays sharp at any size.
class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(Draw draw) : draw_(std::move(draw)) {}

    // Saving and restoring round the drawing keeps the antialiasing, opacity, pen and brush that
    // the routines set from leaking into the caller's painter.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.45);
        draw_(*painter, QRectF(rect));
        painter->restore();
    }

    // Starts from a transparent pixmap, as a new QPixmap's contents are not initialised, so only
    // the drawn shapes are opaque.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new DrawnIconEngine(draw_); }

private:
    Draw draw_;
};

QIcon Drawn(Draw draw) {
    return QIcon(new DrawnIconEngine(std::move(draw)));
}

// The largest square centred in the rectangle: for 40 by 20 at the origin, a side of 20 at (10,
// 0).
QRectF Square(const QRectF& rect) {
    const double side = std::min(rect.width(), rect.height());
    return {rect.center().x() - side / 2, rect.center().y() - side / 2, side, side};
}

void DrawLed(QPainter& p, const QRectF& rect, QColor light, QColor dark) {
    const QRectF r = Square(rect).adjusted(1, 1, -1, -1);
    // Bezel, lens with a highlight towards the upper left, as a lit or unlit lamp looks.
    QLinearGradient bezel(r.topLeft(), r.bottomRight());
    bezel.setColorAt(0, QColor(90, 90, 90));
    bezel.setColorAt(1, QColor(230, 230, 230));
    p.setPen(Qt::NoPen);
    p.setBrush(bezel);
    p.drawEllipse(r);
    // The lens is inset 12% on each side, leaving a ring of bezel. The glow's centre is shifted up
    // and left by 18%, so the light colour sits towards the upper left and fades to the dark one.
    const QRectF lens =
        r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12);
    QRadialGradient glow(lens.center() - QPointF(lens.width() * 0.18, lens.height() * 0.18),
                         lens.width() * 0.75);
    glow.setColorAt(0, light.lighter(160));
    glow.setColorAt(0.45, light);
    glow.setColorAt(1, dark);
    p.setBrush(glow);
    p.drawEllipse(lens);
    // A small white spot, 200 of 255 opaque at its centre and transparent at its edge, drawn over
    // the lens as a reflection.
    QRadialGradient shine(lens.center() - QPointF(lens.width() * 0.2, lens.height() * 0.22),
                          lens.width() * 0.3);
    shine.setColorAt(0, QColor(255, 255, 255, 200));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(shine);
    p.drawEllipse(lens);
}

void DrawGear(QPainter& p, const QRectF& rect) {
    const QRectF r = Square(rect);
    const QPointF c = r.center();
    const double outer = r.width() * 0.48;
    const double inner = r.width() * 0.36;
    const int teeth = 8;
    QPainterPath gear;
    // 32 points, one every 2π/32, starting half a step back. Points 1 and 2 of each group of four
    // lie on the outer radius and 0 and 3 on the inner one, so tooth 0 runs from π/32 to 3π/32 on
    // the outside, and each tooth with its gap spans 45 degrees.
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: two points on the outer radius, two on the inner one.
        const double angle = (i * 2.0 * std::numbers::pi) / (teeth * 4) - std::numbers::pi / (teeth * 4);
        const double radius = ((i % 4) == 1 || (i % 4) == 2) ? outer : inner;
        const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        if (i == 0)
            gear.moveTo(point);
        else
            gear.lineTo(point);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, r.width() * 0.14, r.width() * 0.14);
    QLinearGradient metal(r.topLeft(), r.bottomRight());
    metal.setColorAt(0, QColor(150, 160, 172));
    metal.setColorAt(1, QColor(70, 78, 90));
    // The outline width grows with the size but is at least one pixel; subtracting the hole leaves
    // the centre transparent.
    p.setPen(QPen(QColor(45, 50, 58), std::max(1.0, r.width() / 24.0)));
    p.setBrush(metal);
    p.drawPath(gear.subtracted(hole));
}

void DrawDock(QPainter& p, const QRectF& rect) {
    const QRectF r = Square(rect);
    const double w = r.width();
    const double line = std::max(1.0, w / 14.0);
    // The host's frame, and a window with a title bar moving into its lower right part.
    p.setPen(QPen(QColor(60, 66, 76), line));
    p.setBrush(Qt::NoBrush);
    // The frame is inset 8% of the side. The window's right and bottom edges, at 84%, stay inside
    // the frame's, which are at 92%.
    p.drawRect(QRectF(r.left() + w * 0.08, r.top() + w * 0.08, w * 0.84, w * 0.84));
    const QRectF window(r.left() + w * 0.42, r.top() + w * 0.42, w * 0.42, w * 0.42);
    p.setBrush(QColor(24, 110, 140));
    p.drawRect(window);
    p.setBrush(QColor(200, 225, 235));
    // The window is first filled dark, then its body from 12% down is filled light over it,
    // leaving a dark strip as the title bar.
    p.drawRect(window.adjusted(0, w * 0.12, 0, 0));
    QPainterPath arrow;
    arrow.moveTo(r.left() + w * 0.18, r.top() + w * 0.18);
    arrow.lineTo(r.left() + w * 0.36, r.top() + w * 0.36);
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
    QPainterPath head;
    head.moveTo(r.left() + w * 0.38, r.top() + w * 0.22);
    head.lineTo(r.left() + w * 0.38, r.top() + w * 0.38);
    head.lineTo(r.left() + w * 0.22, r.top() + w * 0.38);
    p.drawPath(head);
}

void DrawProgram(QPainter& p, const QRectF& rect) {
    const QRectF r = Square(rect);
    const double w = r.width();
    // Rounded tile.
    QLinearGradient tile(r.topLeft(), r.bottomLeft());
    tile.setColorAt(0, QColor(24, 110, 140));
    tile.setColorAt(1, QColor(12, 60, 86));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(r.adjusted(w * 0.03, w * 0.03, -w * 0.03, -w * 0.03), w * 0.18, w * 0.18);
    // A coded photogrammetry target: white dot in a black ring with a white rim.
    const QPointF c(r.left() + w * 0.42, r.top() + w * 0.5);
    // Three discs are drawn largest first, each covering the middle of the one before: a white
    // ring 0.06 of the side wide, a black ring 0.12 wide, then a white dot of radius 0.09.
    p.setBrush(Qt::white);
    p.drawEllipse(c, w * 0.27, w * 0.27);
    p.setBrush(QColor(20, 20, 20));
    p.drawEllipse(c, w * 0.21, w * 0.21);
    p.setBrush(Qt::white);
    p.drawEllipse(c, w * 0.09, w * 0.09);
    // An arrow out of the target, towards the host.
    QPainterPath arrow;
    arrow.moveTo(r.left() + w * 0.70, r.top() + w * 0.40);
    arrow.lineTo(r.left() + w * 0.90, r.top() + w * 0.50);
    arrow.lineTo(r.left() + w * 0.70, r.top() + w * 0.60);
    arrow.closeSubpath();
    p.setBrush(QColor(255, 196, 40));
    p.drawPath(arrow);
}

} // namespace

QIcon RedLedIcon() {
    return Drawn(
        [](QPainter& p, const QRectF& r) { DrawLed(p, r, QColor(235, 40, 30), QColor(110, 10, 5)); });
}

QIcon GreenLedIcon() {
    return Drawn(
        [](QPainter& p, const QRectF& r) { DrawLed(p, r, QColor(60, 220, 60), QColor(10, 95, 15)); });
}

QIcon SettingsIcon() {
    return Drawn(DrawGear);
}

QIcon DockIcon() {
    return Drawn(DrawDock);
}

QIcon ProgramIcon() {
    return Drawn(DrawProgram);
}

} // namespace ui
