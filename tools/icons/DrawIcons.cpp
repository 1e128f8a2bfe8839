// Draws the program's icon bundle (resources/pic/*.png).
//
//   build/tools/qv-draw-icons resources/pic [SHEET.png]
//
// With a second argument it also writes all icons side by side, at 64
// pixels, into one picture for people to look at.
//
// Every icon is drawn here with QPainter from simple shapes, so the bundle
// has no origin but this file; run it again after changing a drawing and
// commit the PNG files. Icons are 32 x 32 pixels unless their name gives
// another size (QuorvaneIcon16, ...64).
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Draw = std::function<void(QPainter&)>;

// The name is the output file's name without ".png", and size is the side of the square image in
// pixels. The draw function never sees the size: it works on the 32 x 32 grid, and the caller sets
// the scale first.
struct Icon {
    const char* name;
    int size;
    Draw draw;
};

const QColor kInk(40, 44, 52);
const QColor kFace(150, 170, 200);
const QColor kFaceLight(205, 218, 236);

// The width is in grid units and scales with the painter: 1.5 becomes 3 pixels in a 64-pixel icon
// and 0.75 in a 16-pixel one. Round joins and caps let separately drawn lines meet without
// notches.
QPen pen(const QColor& color, qreal width)
{
    QPen p(color, width);
    p.setJoinStyle(Qt::RoundJoin);
    p.setCapStyle(Qt::RoundCap);
    return p;
}

// All drawings use a 32 x 32 design grid; the painter is scaled for other
// sizes.

void swatch(QPainter& p, const QColor& color)
{
    // The outline is centred on the square's edge, so half of its width lies outside the 4 to 28
    // range.
    p.setPen(pen(kInk, 1.5));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 4, 4);
}

void customSwatch(QPainter& p)
{
    const QColor quarters[4] = {QColor(230, 60, 60), QColor(250, 200, 40), QColor(60, 170, 90), QColor(60, 110, 220)};
    for (int i = 0; i < 4; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(quarters[i]);
        // i % 2 picks the column and i / 2 the row: i = 3 gives the square at (16, 16), the lower
        // right one.
        p.drawRect(QRectF(4 + 12 * (i % 2), 4 + 12 * (i / 2), 12, 12));
    }
    // Without a brush, the frame leaves the four quarters visible.
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(kInk, 1.5));
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 4, 4);
}

// Two triangles sharing an edge; the marked edges are drawn thick in colour.
void boundaryIcon(QPainter& p, const std::vector<QColor>& colors)
{
    // Point d lies inside the triangle a, b, c. The three polygons meet there, which leaves ab, bc
    // and ca as the outer edges.
    const QPointF a(4, 26), b(16, 5), c(28, 26), d(16, 18);
    p.setPen(pen(QColor(120, 120, 130), 1.2));
    p.setBrush(kFaceLight);
    p.drawPolygon(QPolygonF({a, b, d}));
    p.drawPolygon(QPolygonF({b, c, d}));
    p.drawPolygon(QPolygonF({a, d, c}));
    // The order fixes which colour goes where: left edge, right edge, bottom edge.
    const QLineF edges[3] = {QLineF(a, b), QLineF(b, c), QLineF(c, a)};
    // Fewer than three colours leave the later edges thin, so two colours mark the left and right
    // edges only. Colours after the third are ignored.
    for (std::size_t i = 0; i < colors.size() && i < 3; ++i) {
        p.setPen(pen(colors[i], 3.0));
        p.drawLine(edges[i]);
    }
}

// An isometric cube; the mode decides what is drawn.
enum class CubeMode { Solid, Wire, Vertices, Texture, Box };

void cube(QPainter& p, CubeMode mode)
{
    // Six points form the outline, and centre is the near corner that all three visible faces
    // share. y grows downwards, as usual in QPainter.
    const QPointF top(16, 4), left(5, 10), right(27, 10), centre(16, 16);
    const QPointF bottom(16, 28), bl(5, 22), br(27, 22);
    const QPolygonF topFace({top, right, centre, left});
    const QPolygonF leftFace({left, centre, bottom, bl});
    const QPolygonF rightFace({centre, right, br, bottom});
    if (mode == CubeMode::Solid || mode == CubeMode::Texture) {
        p.setPen(pen(kInk, 1.2));
        p.setBrush(kFaceLight);
        p.drawPolygon(topFace);
        p.setBrush(kFace);
        p.drawPolygon(leftFace);
        // The three faces go from light (top) over medium (left) to dark (right), which gives the
        // cube its depth.
        p.setBrush(QColor(110, 130, 165));
        p.drawPolygon(rightFace);
        if (mode == CubeMode::Texture) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 90, 40));
            // A checker on the left face.
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    if ((i + j) % 2 == 0) {
                        // One step of i follows the slanted top edge by half its length (5.5
                        // right, 3 down), and one step of j goes half the height down (6). For i =
                        // j = 1 the cell starts at (5 + 5.5, 10 + 3 + 6) = (10.5, 19). Only the
                        // two cells with an even i + j are painted.
                        const QPointF o = left + QPointF(i * 5.5, i * 3.0 + j * 6.0);
                        p.drawPolygon(QPolygonF({o, o + QPointF(5.5, 3), o + QPointF(5.5, 9), o + QPointF(0, 6)}));
                    }
        }
        return;
    }
    if (mode == CubeMode::Wire || mode == CubeMode::Box) {
        // Box mode uses the same three faces as Wire, but in red dashes and without the diagonals
        // added below.
        QPen edge = pen(mode == CubeMode::Box ? QColor(200, 60, 60) : kInk, 1.4);
        if (mode == CubeMode::Box)
            edge.setStyle(Qt::DashLine);
        p.setPen(edge);
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(topFace);
        p.drawPolygon(leftFace);
        p.drawPolygon(rightFace);
        // Two diagonals, one on the top face and one on the left face, hint at triangles.
        if (mode == CubeMode::Wire) {
            p.drawLine(left, right);
            p.drawLine(centre, bl);
        }
        return;
    }
    // Only Vertices mode gets here, as the other modes have returned. The edges are thin and pale
    // so that the dots stand out.
    p.setPen(pen(QColor(150, 150, 160), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(topFace);
    p.drawPolygon(leftFace);
    p.drawPolygon(rightFace);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(115, 76, 50));
    // The dots come after the edges to lie on top of them. There are seven, since the cube's
    // eighth corner is hidden behind centre.
    for (const QPointF& v : {top, left, right, centre, bottom, bl, br})
        p.drawEllipse(v, 2.6, 2.6);
}

void sphere(QPainter& p, bool smooth, const QColor& base)
{
    if (smooth) {
        // The gradient's centre lies up and left of the disc's centre (16, 16), which makes the
        // highlight look lit from that side. Beyond the radius of 16 the dark end colour
        // continues.
        QRadialGradient g(QPointF(12, 11), 16);
        g.setColorAt(0, base.lighter(170));
        g.setColorAt(1, base.darker(150));
        p.setPen(pen(kInk, 1.2));
        p.setBrush(g);
        p.drawEllipse(QPointF(16, 16), 12, 12);
        return;
    }
    // A faceted disc: flat shades per sector.
    p.setPen(pen(kInk, 1.0));
    const int n = 8;
    for (int i = 0; i < n; ++i) {
        // Each sector spans 45 degrees. As y points down, growing angles run clockwise on the
        // picture.
        const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
        const QPointF c(16, 16);
        // The factor lies between 100 (unchanged) and 220. Sector 0 gets 100 + int(60 * (1 + cos
        // 0.4)) = 215 and the opposite sector 4 gets 104, so the right side is the bright one.
        p.setBrush(base.lighter(100 + int(60 * (1 + std::cos(a0 + 0.4)))));
        p.drawPolygon(
            QPolygonF({c, c + 12 * QPointF(std::cos(a0), std::sin(a0)), c + 12 * QPointF(std::cos(a1), std::sin(a1))}));
    }
}

// The triangle in the given colour is drawn first, and the light one then covers part of it.
// Swapping the two would put the back in front.
void backFaces(QPainter& p, const QColor& back)
{
    p.setPen(pen(kInk, 1.2));
    p.setBrush(back);
    p.drawPolygon(QPolygonF({QPointF(12, 4), QPointF(29, 10), QPointF(20, 28)}));
    p.setBrush(kFaceLight);
    p.drawPolygon(QPolygonF({QPointF(3, 10), QPointF(18, 6), QPointF(11, 28)}));
}

void mouse(QPainter& p, bool left, bool middle, bool right, bool wheel)
{
    // The corner radius used below, 8, is half the body's width, so the top of the body is a half
    // circle around (16, 11).
    const QRectF body(8, 3, 16, 26);
    p.setPen(pen(kInk, 1.4));
    p.setBrush(QColor(235, 235, 240));
    p.drawRoundedRect(body, 8, 8);
    const QColor hot(230, 90, 40);
    p.setPen(Qt::NoPen);
    if (left) {
        p.setBrush(hot);
        // Pie angles are in sixteenths of a degree, counter-clockwise from three o'clock: start 90
        // and span 90 fill the upper left quarter. The rectangle is 0.7 smaller on each side, half
        // the outline's width, so the fill stays inside the outline.
        p.drawPie(QRectF(8.7, 3.7, 14.6, 14.6), 90 * 16, 90 * 16);
    }
    if (right) {
        p.setBrush(hot);
        p.drawPie(QRectF(8.7, 3.7, 14.6, 14.6), 0, 90 * 16);
    }
    p.setPen(pen(kInk, 1.2));
    // The dividing lines run along the straight sides of the pies, so they must be drawn after
    // them.
    p.drawLine(QPointF(8, 11), QPointF(24, 11));
    p.drawLine(QPointF(16, 3), QPointF(16, 11));
    // Middle and wheel both colour the wheel; what tells them apart is the arrow added below for
    // wheel, to the right of the body.
    p.setBrush(middle || wheel ? hot : QColor(180, 180, 190));
    p.drawRoundedRect(QRectF(14.5, 5, 3, 5), 1.5, 1.5);
    if (wheel) {
        p.setPen(pen(hot, 1.6));
        p.drawLine(QPointF(27, 4), QPointF(27, 12));
        p.drawLine(QPointF(25, 6), QPointF(27, 4));
        p.drawLine(QPointF(29, 6), QPointF(27, 4));
    }
}

void keyCap(QPainter& p, const QString& label)
{
    p.setPen(pen(kInk, 1.3));
    p.setBrush(QColor(245, 245, 248));
    p.drawRoundedRect(QRectF(2.5, 6.5, 27, 19), 3, 3);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Labels of five or more characters get the smaller font to fit the 27-unit cap: "Shift" uses
    // 8, "Ctrl" still 10.
    font.setPixelSize(label.size() > 4 ? 8 : 10);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(2.5, 6.5, 27, 19), Qt::AlignCenter, label);
}

void eye(QPainter& p, bool open)
{
    QPainterPath lid;
    lid.moveTo(3, 16);
    // A quadratic curve goes only halfway towards its control point, so the lid peaks at y = 9,
    // not 2. The lower curve reaches 23 in the same way, which leaves room for the iris from 11 to
    // 21.
    lid.quadTo(16, 2, 29, 16);
    if (open) {
        lid.quadTo(16, 30, 3, 16);
        p.setPen(pen(kInk, 1.5));
        p.setBrush(Qt::white);
        p.drawPath(lid);
        p.setBrush(QColor(60, 110, 200));
        p.drawEllipse(QPointF(16, 16), 5, 5);
        p.setBrush(kInk);
        p.drawEllipse(QPointF(16, 16), 2, 2);
    } else {
        p.setPen(pen(kInk, 1.8));
        p.setBrush(Qt::NoBrush);
        QPainterPath closed;
        closed.moveTo(3, 15);
        closed.quadTo(16, 26, 29, 15);
        p.drawPath(closed);
        // The lashes lean away from the middle by a fifth of their distance to it: the one at x =
        // 9 ends at 7.6, the one at 23 ends at 24.4, and the middle one stays upright.
        for (int x : {9, 16, 23})
            p.drawLine(QPointF(x, 21), QPointF(x + (x - 16) * 0.2, 25));
    }
}

void padlock(QPainter& p, const QPointF& at, qreal scale)
{
    // The saved state covers the transform as well as pen and brush, so the caller can go on
    // drawing in its own coordinates.
    p.save();
    p.translate(at);
    p.scale(scale, scale);
    p.setPen(pen(kInk, 1.6));
    p.setBrush(Qt::NoBrush);
    // Upper half of an ellipse centred at (0, -5); the two short lines carry it down to y = -2.
    // The lock's body starts at -3 and is drawn afterwards, which hides their ends.
    p.drawArc(QRectF(-5, -11, 10, 12), 0, 180 * 16);
    p.drawLine(QPointF(-5, -5), QPointF(-5, -2));
    p.drawLine(QPointF(5, -5), QPointF(5, -2));
    p.setBrush(QColor(235, 185, 50));
    p.drawRoundedRect(QRectF(-7, -3, 14, 11), 2, 2);
    p.restore();
}

// Fills with the caller's current pen and brush. The direction may have any length except zero,
// because it is divided by that length.
void arrowHead(QPainter& p, const QPointF& tip, const QPointF& direction, qreal size)
{
    const QPointF d = direction / std::hypot(direction.x(), direction.y());
    const QPointF n(-d.y(), d.x());
    // The base lies size behind the tip and is 1.2 * size wide. Tip (5, 10), direction (-1, 0) and
    // size 6 give the base corners (11, 6.4) and (11, 13.6).
    p.drawPolygon(QPolygonF({tip, tip - size * d + size * 0.6 * n, tip - size * d - size * 0.6 * n}));
}

// History navigation: triangles and bars.
void historyButton(QPainter& p, int kind)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(50, 110, 190));
    // x is the left side of the 10-unit-wide triangle whichever way it points, so positions can be
    // added up without regard to direction.
    auto tri = [&](qreal x, bool leftward) {
        if (leftward)
            p.drawPolygon(QPolygonF({QPointF(x, 16), QPointF(x + 10, 8), QPointF(x + 10, 24)}));
        else
            p.drawPolygon(QPolygonF({QPointF(x + 10, 16), QPointF(x, 8), QPointF(x, 24)}));
    };
    switch (kind) {
    case 0:  // full detail: bar then two leftward triangles
        // The bar takes 5 to 8 and the triangles 8 to 18 and 17 to 27. Case 1 is the exact mirror
        // image about x = 16, so a change to one needs the same change in the other.
        p.drawRect(QRectF(5, 8, 3, 16));
        tri(8, true);
        tri(17, true);
        break;
    case 1:  // lowest detail
        tri(5, false);
        tri(14, false);
        p.drawRect(QRectF(24, 8, 3, 16));
        break;
    case 2: tri(10, true); break;
    case 3: tri(11, false); break;
    // Both zoom kinds share the magnifying glass and the horizontal stroke; kind 4 adds the
    // vertical stroke that turns the minus into a plus.
    case 4:
    case 5:
        p.setPen(pen(kInk, 1.6));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(13, 13), 8, 8);
        p.setPen(pen(kInk, 3));
        p.drawLine(QPointF(19, 19), QPointF(27, 27));
        p.setPen(pen(QColor(50, 110, 190), 2));
        p.drawLine(QPointF(9, 13), QPointF(17, 13));
        if (kind == 4)
            p.drawLine(QPointF(13, 9), QPointF(13, 17));
        break;
    default: break;
    }
}

// Fills the whole page in white, so it has to come before whatever is shown on the page.
void document(QPainter& p)
{
    QPainterPath page;
    page.moveTo(6, 3);
    page.lineTo(20, 3);
    page.lineTo(26, 9);
    page.lineTo(26, 29);
    page.lineTo(6, 29);
    page.closeSubpath();
    p.setPen(pen(kInk, 1.3));
    p.setBrush(Qt::white);
    p.drawPath(page);
    // These two lines draw the folded corner inside the slanted cut of the outline.
    p.drawLine(QPointF(20, 3), QPointF(20, 9));
    p.drawLine(QPointF(20, 9), QPointF(26, 9));
}

void meshPatch(QPainter& p, const QRectF& area, int cells, const QColor& fill)
{
    p.setPen(pen(kInk, 1.0));
    p.setBrush(fill);
    // Splits the area into cells x cells rectangles of two triangles each: a 24-unit area with 3
    // cells gives rectangles 8 units wide and 18 triangles.
    const qreal w = area.width() / cells, h = area.height() / cells;
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            const QPointF o = area.topLeft() + QPointF(i * w, j * h);
            p.drawPolygon(QPolygonF({o, o + QPointF(w, 0), o + QPointF(0, h)}));
            p.drawPolygon(QPolygonF({o + QPointF(w, 0), o + QPointF(w, h), o + QPointF(0, h)}));
        }
}

void sign(QPainter& p, bool ok)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ok ? QColor(50, 160, 70) : QColor(210, 50, 50));
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(pen(Qt::white, 3.5));
    // The tick is two strokes meeting at (14, 22), where the round caps close the corner. The
    // other sign is a single bar.
    if (ok) {
        p.drawLine(QPointF(9, 16), QPointF(14, 22));
        p.drawLine(QPointF(14, 22), QPointF(23, 10));
    } else {
        p.drawLine(QPointF(9, 16), QPointF(23, 16));
    }
}

// The program's own mark: a faceted gem, fine on the left half and coarse on
// the right, for a model reduced along its hierarchy.
void programMark(QPainter& p, bool framed)
{
    // Without the frame nothing is painted behind the mark, so the rest of the icon keeps the
    // background it had.
    if (framed) {
        QLinearGradient g(0, 0, 0, 32);
        g.setColorAt(0, QColor(40, 70, 120));
        g.setColorAt(1, QColor(20, 35, 60));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 6, 6);
    }
    const QPointF top(16, 3), left(3, 13), right(29, 13), bottom(16, 29), mid(16, 13);
    p.setPen(pen(QColor(20, 30, 50), 0.8));
    p.setBrush(QColor(120, 200, 240));
    p.drawPolygon(QPolygonF({top, left, mid}));
    p.setBrush(QColor(70, 150, 220));
    p.drawPolygon(QPolygonF({left, bottom, mid}));
    p.setBrush(QColor(250, 170, 60));
    p.drawPolygon(QPolygonF({top, mid, right, bottom}));
    p.setPen(pen(QColor(20, 30, 50), 0.6));
    // The extra lines join midpoints: (9.5, 8) halves top-left, (9.5, 21) halves left-bottom and
    // (16, 21) halves mid-bottom. If the corners move, these points must be worked out again.
    p.drawLine(QPointF(9.5, 8), QPointF(9.5, 21));
    p.drawLine(left, QPointF(16, 21));
}

// The order of this list is the order in which the files are written and the cells of the sheet
// are filled.
std::vector<Icon> icons()
{
    std::vector<Icon> list;
    // The name is kept as a bare pointer, so it must outlive the list; the string literals used
    // below do.
    auto add = [&list](const char* name, Draw draw, int size = 32) { list.push_back({name, size, std::move(draw)}); };

    add("AlternateMaterialColors", [](QPainter& p) {
        const QColor colors[4] = {QColor(230, 90, 80), QColor(90, 180, 90), QColor(80, 120, 220), QColor(240, 200, 60)};
        const QPointF c(16, 16);
        for (int i = 0; i < 4; ++i) {
            p.setPen(pen(kInk, 1.0));
            p.setBrush(colors[i]);
            const double a0 = M_PI / 2 * i, a1 = M_PI / 2 * (i + 1);
            // Flat triangles rather than round sectors, so together they form a square standing on
            // its corner, 13 units from the centre to each tip.
            p.drawPolygon(QPolygonF(
                {c, c + 13 * QPointF(std::cos(a0), std::sin(a0)), c + 13 * QPointF(std::cos(a1), std::sin(a1))}));
        }
    });
    add("AutoNormals", [](QPainter& p) {
        p.setPen(pen(kInk, 1.5));
        p.setBrush(Qt::NoBrush);
        QPainterPath s;
        s.moveTo(3, 26);
        // The curve peaks at y = 19, halfway to its control point, which is where the middle arrow
        // starts.
        s.quadTo(16, 12, 29, 26);
        p.drawPath(s);
        p.setPen(pen(QColor(50, 110, 190), 1.8));
        p.setBrush(QColor(50, 110, 190));
        for (const auto& [from, dir] :
             {std::pair{QPointF(8, 21), QPointF(-0.5, -1)}, std::pair{QPointF(16, 19), QPointF(0, -1)},
              std::pair{QPointF(24, 21), QPointF(0.5, -1)}}) {
            // Dividing by the direction's length makes all three arrows 9 units long, although the
            // slanted directions are longer than 1. The middle tip lands at (16, 10).
            const QPointF tip = from + 9 * dir / std::hypot(dir.x(), dir.y());
            p.drawLine(from, tip);
            arrowHead(p, tip, dir, 3.5);
        }
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(200, 60, 40));
        p.drawText(QRectF(20, 0, 12, 12), Qt::AlignCenter, QStringLiteral("A"));
    });
    add("BB", [](QPainter& p) { cube(p, CubeMode::Box); });
    add("BackFaces", [](QPainter& p) { backFaces(p, QColor(160, 160, 170)); });
    add("BackFacesColored", [](QPainter& p) { backFaces(p, QColor(80, 255, 192)); });
    add("BackFromIso", [](QPainter& p) {
        p.setPen(pen(QColor(50, 110, 190), 2.5));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(26, 24);
        path.quadTo(26, 10, 10, 10);
        p.drawPath(path);
        p.setBrush(QColor(50, 110, 190));
        // The head's base is at x = 11 and the curve ends at x = 10, so the two overlap and leave
        // no gap.
        arrowHead(p, QPointF(5, 10), QPointF(-1, 0), 6);
    });
    add(
        "QuorvaneIcon16", [](QPainter& p) { programMark(p, false); }, 16);
    add(
        "QuorvaneIcon32", [](QPainter& p) { programMark(p, false); }, 32);
    add(
        "QuorvaneIcon64", [](QPainter& p) { programMark(p, false); }, 64);
    add(
        "QuorvaneIconKVex32", [](QPainter& p) { programMark(p, true); }, 32);
    add(
        "QuorvaneIconKVex64", [](QPainter& p) { programMark(p, true); }, 64);
    add("BoundaryAll", [](QPainter& p) {
        boundaryIcon(p, {QColor(220, 50, 50), QColor(50, 150, 60), QColor(60, 90, 220)});
    });
    // Only two colours are passed, so the bottom edge stays unmarked, unlike in BoundaryAll and
    // BoundarySurface.
    add("BoundaryMaterial", [](QPainter& p) { boundaryIcon(p, {QColor(160, 60, 190), QColor(160, 60, 190)}); });
    add("BoundaryNormal", [](QPainter& p) { boundaryIcon(p, {QColor(60, 90, 220), QColor(60, 90, 220)}); });
    add("BoundarySmoothingGroup", [](QPainter& p) { boundaryIcon(p, {QColor(240, 140, 30), QColor(240, 140, 30)}); });
    add("BoundarySurface", [](QPainter& p) {
        boundaryIcon(p, {QColor(220, 50, 50), QColor(220, 50, 50), QColor(220, 50, 50)});
    });
    add("BoundaryUV", [](QPainter& p) { boundaryIcon(p, {QColor(50, 150, 60), QColor(50, 150, 60)}); });
    const std::pair<const char*, QColor> swatches[] = {
        {"ColorBeige", QColor(225, 210, 180)},  {"ColorBlack", QColor(0, 0, 0)},
        {"ColorCerulean", QColor(0, 123, 167)}, {"ColorDarkGrey", QColor(64, 64, 64)},
        {"ColorDarkJade", QColor(0, 60, 50)},   {"ColorDarkNavy", QColor(10, 17, 25)},
        {"ColorDarkWine", QColor(60, 10, 20)},  {"ColorGrey", QColor(128, 128, 128)},
        {"ColorGunMetal", QColor(42, 52, 57)},  {"ColorLightGrey", QColor(200, 200, 200)},
        {"ColorWhite", QColor(255, 255, 255)},
    };
    for (const auto& [name, color] : swatches) {
        // A plain copy for the lambda below: C++17 does not allow capturing a structured binding.
        // It is captured by value because the drawing runs after this function has returned.
        const QColor c = color;
        // Places the four-colour swatch just before ColorGunMetal, which keeps the colour names in
        // alphabetical order. The std::string makes this a comparison of text, not of pointers.
        if (std::string(name) == "ColorGunMetal")
            add("ColorCustom", [](QPainter& p) { customSwatch(p); });
        add(name, [c](QPainter& p) { swatch(p, c); });
    }
    add("EyeClosed", [](QPainter& p) { eye(p, false); });
    add("EyeOpen", [](QPainter& p) { eye(p, true); });
    add("FixBoundaries", [](QPainter& p) {
        boundaryIcon(p, {QColor(220, 50, 50), QColor(220, 50, 50), QColor(220, 50, 50)});
        padlock(p, QPointF(23, 22), 0.8);
    });
    add("FixVertices", [](QPainter& p) {
        meshPatch(p, QRectF(3, 5, 20, 20), 2, kFaceLight);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(210, 50, 50));
        // (13, 15) is the inner corner shared by the cells of the 2 x 2 patch, so the dot sits
        // exactly on a vertex.
        p.drawEllipse(QPointF(13, 15), 3, 3);
        padlock(p, QPointF(23, 22), 0.8);
    });
    add("Flat", [](QPainter& p) { sphere(p, false, kFace); });
    add("HiFull", [](QPainter& p) { historyButton(p, 0); });
    add("HiLowest", [](QPainter& p) { historyButton(p, 1); });
    add("HiStepL", [](QPainter& p) { historyButton(p, 2); });
    add("HiStepR", [](QPainter& p) { historyButton(p, 3); });
    add("HiZoomIn", [](QPainter& p) { historyButton(p, 4); });
    add("HiZoomOut", [](QPainter& p) { historyButton(p, 5); });
    add("KeyAlt", [](QPainter& p) { keyCap(p, QStringLiteral("Alt")); });
    add("KeyCmd", [](QPainter& p) { keyCap(p, QStringLiteral("Cmd")); });
    add("KeyCtrl", [](QPainter& p) { keyCap(p, QStringLiteral("Ctrl")); });
    add("KeyOpt", [](QPainter& p) { keyCap(p, QStringLiteral("Opt")); });
    add("KeyShift", [](QPainter& p) { keyCap(p, QStringLiteral("Shift")); });
    add("Lighting", [](QPainter& p) {
        p.setPen(pen(QColor(230, 150, 20), 2));
        for (int i = 0; i < 8; ++i) {
            const double a = M_PI / 4 * i;
            // The rays run from radius 9 to 14 and the disc has radius 7, which leaves a small gap
            // between them.
            p.drawLine(QPointF(16, 16) + 9 * QPointF(std::cos(a), std::sin(a)),
                       QPointF(16, 16) + 14 * QPointF(std::cos(a), std::sin(a)));
        }
        p.setPen(pen(QColor(200, 120, 10), 1.2));
        p.setBrush(QColor(255, 210, 60));
        p.drawEllipse(QPointF(16, 16), 7, 7);
    });
    add("Material", [](QPainter& p) { sphere(p, true, QColor(200, 80, 60)); });
    add("MaterialFile", [](QPainter& p) {
        document(p);
        QRadialGradient g(QPointF(14, 18), 8);
        g.setColorAt(0, QColor(240, 150, 130));
        g.setColorAt(1, QColor(160, 50, 40));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QPointF(16, 19), 6.5, 6.5);
    });
    add("Mesh", [](QPainter& p) { meshPatch(p, QRectF(4, 4, 24, 24), 3, kFaceLight); });
    add("MeshFile", [](QPainter& p) {
        document(p);
        meshPatch(p, QRectF(9, 12, 14, 14), 2, kFaceLight);
    });
    add("MeshGroups", [](QPainter& p) {
        // The darker patch is drawn first, so the lighter one below and to the left partly covers
        // it.
        meshPatch(p, QRectF(10, 3, 18, 18), 2, QColor(190, 200, 220));
        meshPatch(p, QRectF(4, 11, 18, 18), 2, kFaceLight);
    });
    add("Mouse", [](QPainter& p) { mouse(p, false, false, false, false); });
    add("MouseBoth", [](QPainter& p) { mouse(p, true, false, true, false); });
    add("MouseLeft", [](QPainter& p) { mouse(p, true, false, false, false); });
    add("MouseMid", [](QPainter& p) { mouse(p, false, true, false, false); });
    add("MouseNone", [](QPainter& p) {
        mouse(p, false, false, false, false);
        // The strike goes over the finished mouse, so it must come last.
        p.setPen(pen(QColor(210, 50, 50), 2.2));
        p.drawLine(QPointF(5, 27), QPointF(27, 5));
    });
    add("MouseRight", [](QPainter& p) { mouse(p, false, false, true, false); });
    add("MouseWheel", [](QPainter& p) { mouse(p, false, false, false, true); });
    add("Open", [](QPainter& p) {
        p.setPen(pen(QColor(150, 110, 20), 1.3));
        p.setBrush(QColor(240, 200, 90));
        p.drawPolygon(QPolygonF(
            {QPointF(3, 8), QPointF(12, 8), QPointF(14, 11), QPointF(27, 11), QPointF(27, 26), QPointF(3, 26)}));
        p.setBrush(QColor(250, 220, 120));
        // The slanted front covers the lower part of the folder's back and shares its bottom edge
        // at y = 26.
        p.drawPolygon(QPolygonF({QPointF(7, 15), QPointF(30, 15), QPointF(27, 26), QPointF(3, 26)}));
    });
    add("Save", [](QPainter& p) {
        p.setPen(pen(kInk, 1.3));
        p.setBrush(QColor(60, 100, 180));
        p.drawPolygon(QPolygonF({QPointF(4, 4), QPointF(24, 4), QPointF(28, 8), QPointF(28, 28), QPointF(4, 28)}));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 4, 14, 9));
        p.setBrush(QColor(220, 225, 235));
        p.drawRect(QRectF(8, 17, 16, 11));
        p.setBrush(kInk);
        p.drawRect(QRectF(17, 6, 3, 5));
    });
    add("SignMinus", [](QPainter& p) { sign(p, false); });
    add("SignOk", [](QPainter& p) { sign(p, true); });
    add("Simplify", [](QPainter& p) {
        // The patches have the same size but 3 and 1 cells per side, so 18 triangles stand against
        // 2. The arrow fills the gap between x = 14 and 19.
        meshPatch(p, QRectF(2, 9, 12, 12), 3, kFaceLight);
        meshPatch(p, QRectF(19, 9, 12, 12), 1, kFaceLight);
        p.setPen(pen(QColor(50, 110, 190), 1.8));
        p.setBrush(QColor(50, 110, 190));
        p.drawLine(QPointF(14, 15), QPointF(17, 15));
        arrowHead(p, QPointF(19, 15), QPointF(1, 0), 3);
    });
    add("Smooth", [](QPainter& p) { sphere(p, true, kFace); });
    add("Solid", [](QPainter& p) { cube(p, CubeMode::Solid); });
    add("Texture", [](QPainter& p) { cube(p, CubeMode::Texture); });
    add("UpdateNormals", [](QPainter& p) {
        p.setPen(pen(kInk, 1.5));
        p.setBrush(Qt::NoBrush);
        QPainterPath s;
        s.moveTo(3, 26);
        s.quadTo(16, 12, 29, 26);
        p.drawPath(s);
        p.setPen(pen(QColor(50, 110, 190), 1.8));
        p.setBrush(QColor(50, 110, 190));
        for (const auto& [from, dir] :
             {std::pair{QPointF(8, 21), QPointF(-0.5, -1)}, std::pair{QPointF(16, 19), QPointF(0, -1)},
              std::pair{QPointF(24, 21), QPointF(0.5, -1)}}) {
            // Same curve and starting points as AutoNormals, but the arrows are 12 units long, as
            // no letter needs room here.
            const QPointF tip = from + 12 * dir / std::hypot(dir.x(), dir.y());
            p.drawLine(from, tip);
            arrowHead(p, tip, dir, 3.5);
        }
    });
    add("Vertices", [](QPainter& p) { cube(p, CubeMode::Vertices); });
    add("Water", [](QPainter& p) {
        QPainterPath drop;
        // The path starts and ends at the tip (16, 3), and its left half mirrors the right one
        // about x = 16. The gradient spans the same height, from 3 to 29.
        drop.moveTo(16, 3);
        drop.cubicTo(22, 12, 26, 16, 26, 20);
        drop.cubicTo(26, 26, 21, 29, 16, 29);
        drop.cubicTo(11, 29, 6, 26, 6, 20);
        drop.cubicTo(6, 16, 10, 12, 16, 3);
        QLinearGradient g(0, 3, 0, 29);
        g.setColorAt(0, QColor(140, 200, 250));
        g.setColorAt(1, QColor(30, 100, 200));
        p.setPen(pen(QColor(20, 70, 150), 1.3));
        p.setBrush(g);
        p.drawPath(drop);
    });
    add("Weight", [](QPainter& p) {
        p.setPen(pen(kInk, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 8), 4, 4);
        p.setBrush(QColor(90, 95, 105));
        p.drawPolygon(QPolygonF({QPointF(9, 12), QPointF(23, 12), QPointF(28, 28), QPointF(4, 28)}));
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(4, 14, 24, 14), Qt::AlignCenter, QStringLiteral("kg"));
    });
    add("Wireframe", [](QPainter& p) { cube(p, CubeMode::Wire); });
    add("exit", [](QPainter& p) {
        p.setPen(pen(kInk, 1.4));
        p.setBrush(QColor(170, 120, 70));
        p.drawRect(QRectF(4, 3, 14, 26));
        p.setBrush(kInk);
        p.drawEllipse(QPointF(15, 16), 1.2, 1.2);
        p.setPen(pen(QColor(200, 50, 40), 2.4));
        p.setBrush(QColor(200, 50, 40));
        p.drawLine(QPointF(18, 16), QPointF(26, 16));
        arrowHead(p, QPointF(30, 16), QPointF(1, 0), 5);
    });
    return list;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must exist before any text is drawn, because fonts need it. It also takes Qt's own options
    // out of argc and argv, so the count below sees only what is left.
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: qv-draw-icons OUTPUT_FOLDER [SHEET.png]\n");
        // Wrong usage returns 2, and an icon that cannot be written returns 1.
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const std::vector<Icon> all = icons();
    if (argc == 3) {
        const int cell = 72, columns = 12;
        // Rounds up, so a partly filled last row still gets its space: 13 icons give (13 + 11) /
        // 12 = 2 rows.
        const int rows = int(all.size() + columns - 1) / columns;
        QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(QColor(236, 236, 236));
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        for (std::size_t i = 0; i < all.size(); ++i) {
            painter.save();
            // A cell is 72 pixels: 64 for the icon and 4 of margin on each side. Index 13 falls in
            // column 1, row 1, at (76, 76). The move comes before the scaling so that it counts in
            // sheet pixels.
            painter.translate(int(i % columns) * cell + 4, int(i / columns) * cell + 4);
            // The factor is 2 for every icon whatever its own size, since all drawings use the
            // 32-unit grid.
            painter.scale(2.0, 2.0);
            all[i].draw(painter);
            painter.restore();
        }
        painter.end();
        sheet.save(QString::fromLocal8Bit(argv[2]), "PNG");
    }
    int written = 0;
    for (const Icon& icon : all) {
        QImage image(icon.size, icon.size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before drawing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Maps the 32-unit grid to the image: 0.5 for 16 pixels, 2 for 64.
        painter.scale(icon.size / 32.0, icon.size / 32.0);
        icon.draw(painter);
        // Painting has to end before the image is saved.
        painter.end();
        const QString path = out.filePath(QString::fromLatin1(icon.name) + QStringLiteral(".png"));
        // The first failure stops the run; icons written before it stay on disk.
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "qv-draw-icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
        ++written;
    }
    std::printf("%d icons written\n", written);
    return 0;
}
