// Paints every picture of pictures.txt into PNG files and writes the two
// resource lists that rcc turns into "KoxR.dll" and the built-in layout pack.
//
//   koxr-paint <pictures.txt> <output folder> [<alias>=<file> ...]
//
// Extra alias=file pairs go into "KoxR.dll" as they are (the error page).
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <cstdio>
#include <stdexcept>

namespace {

// One line of the picture list. Params holds the key=value fields, and Line is kept only for error
// messages.
struct Picture {
    QString Name;
    QString Pack;
    QSize Size;
    QString Style;
    QHash<QString, QString> Params;
    int Line = 0;
};

[[noreturn]] void Fail(const Picture& p, const QString& text) {
    throw std::runtime_error(QStringLiteral("line %1 (%2): %3").arg(p.Line).arg(p.Name, text).toStdString());
}

// "#rrggbb" or "#rrggbbaa".
QColor Color(const Picture& p, const QString& key, const QColor& fallback = QColor()) {
    // The default fallback is an invalid QColor, which makes the key required; passing a valid
    // fallback makes it optional.
    const QString text = p.Params.value(key);
    if (text.isEmpty()) {
        if (!fallback.isValid())
            Fail(p, "missing " + key);
        return fallback;
    }
    static const QRegularExpression re(QStringLiteral("^#([0-9a-fA-F]{6})([0-9a-fA-F]{2})?$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        Fail(p, "bad colour " + text);
    // Example: "#ff000080" captures "ff0000" and "80", which gives red with alpha 128.
    QColor c(QLatin1Char('#') + m.captured(1));
    if (m.hasCaptured(2))
        c.setAlpha(m.captured(2).toInt(nullptr, 16));
    return c;
}

QFont TextFont(int pixelHeight, bool bold) {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    // A pixel size makes the text scale with the picture's height and not with the screen's dpi.
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

void DrawGlyph(QPainter& g, const QRectF& r, const QString& glyph, const QColor& color, const Picture& p) {
    const QPointF c = r.center();
    // Every shape is placed in fractions of s, the shorter side, around the centre. The pen width
    // is s/9 with a floor of 1.2: 16 px gives about 1.78, and 9 px gives 1.2.
    const qreal s = std::min(r.width(), r.height());
    QPen pen(color, std::max(1.2, s / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    if (glyph == "close" || glyph == "x") {
        // For s = 16 the cross reaches ±3.52 px from the centre.
        const qreal d = s * 0.22;
        g.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        g.drawLine(QPointF(c.x() + d, c.y() - d), QPointF(c.x() - d, c.y() + d));
    } else if (glyph == "min") {
        g.drawLine(QPointF(c.x() - s * 0.25, c.y() + s * 0.2), QPointF(c.x() + s * 0.25, c.y() + s * 0.2));
    } else if (glyph == "max") {
        g.drawRect(QRectF(c.x() - s * 0.25, c.y() - s * 0.22, s * 0.5, s * 0.44));
    } else if (glyph == "restore") {
        g.drawRect(QRectF(c.x() - s * 0.28, c.y() - s * 0.08, s * 0.38, s * 0.32));
        g.drawPolyline(QPolygonF({QPointF(c.x() - s * 0.12, c.y() - s * 0.08), QPointF(c.x() - s * 0.12, c.y() - s * 0.26),
                                  QPointF(c.x() + s * 0.28, c.y() - s * 0.26), QPointF(c.x() + s * 0.28, c.y() + s * 0.06),
                                  QPointF(c.x() + s * 0.1, c.y() + s * 0.06)}));
    } else if (glyph == "left" || glyph == "right") {
        // d mirrors the triangle: its tip sits at +0.22 s for "right" and at -0.22 s for "left".
        const qreal d = glyph == "left" ? -1 : 1;
        g.setPen(Qt::NoPen);
        g.setBrush(color);
        g.drawPolygon(QPolygonF({QPointF(c.x() + d * s * 0.22, c.y()), QPointF(c.x() - d * s * 0.14, c.y() - s * 0.25),
                                 QPointF(c.x() - d * s * 0.14, c.y() + s * 0.25)}));
    } else if (glyph == "more") {
        // Two chevrons, each spanning from dx - 0.1 to dx + 0.12 of s.
        for (qreal dx : {-0.22, 0.12}) {
            g.drawPolyline(QPolygonF({QPointF(c.x() + (dx - 0.1) * s, c.y() - s * 0.22), QPointF(c.x() + (dx + 0.12) * s, c.y()),
                                      QPointF(c.x() + (dx - 0.1) * s, c.y() + s * 0.22)}));
        }
    } else if (glyph == "refresh") {
        const QRectF arc(c.x() - s * 0.26, c.y() - s * 0.26, s * 0.52, s * 0.52);
        // Qt angles are in sixteenths of a degree. The arc starts at 30° and spans 280°, leaving
        // an 80° gap, and the arrowhead sits on the arc's right edge.
        g.drawArc(arc, 30 * 16, 280 * 16);
        g.setPen(Qt::NoPen);
        g.setBrush(color);
        const QPointF tip(arc.right(), c.y() - s * 0.12);
        g.drawPolygon(QPolygonF({tip + QPointF(-s * 0.16, -s * 0.04), tip + QPointF(s * 0.1, -s * 0.04), tip + QPointF(0, s * 0.14)}));
    } else if (glyph == "options") {
        g.drawEllipse(c, s * 0.2, s * 0.2);
        for (int i = 0; i < 8; ++i) {
            // save/restore keeps each tick's translation and rotation from adding to the next
            // one's.
            g.save();
            g.translate(c);
            g.rotate(i * 45);
            g.drawLine(QPointF(0, -s * 0.22), QPointF(0, -s * 0.32));
            g.restore();
        }
    } else if (glyph == "person") {
        g.setPen(Qt::NoPen);
        g.setBrush(color);
        g.drawEllipse(QPointF(c.x(), c.y() - s * 0.16), s * 0.15, s * 0.15);
        QPainterPath body;
        body.addRoundedRect(QRectF(c.x() - s * 0.28, c.y() + s * 0.04, s * 0.56, s * 0.3), s * 0.14, s * 0.14);
        g.drawPath(body);
    } else if (glyph == "plus" || glyph == "minus") {
        g.drawLine(QPointF(c.x() - s * 0.25, c.y()), QPointF(c.x() + s * 0.25, c.y()));
        if (glyph == "plus")
            g.drawLine(QPointF(c.x(), c.y() - s * 0.25), QPointF(c.x(), c.y() + s * 0.25));
    } else if (glyph == "help") {
        g.setFont(TextFont(int(s * 0.8), true));
        g.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
    } else if (glyph == "all") {
        g.setPen(Qt::NoPen);
        g.setBrush(color);
        const qreal q = s * 0.2, gap = s * 0.08;
        // i % 2 picks the column and i / 2 the row. The 2×2 block is 2q + gap wide, so starting at
        // c - q - gap/2 centres it.
        for (int i = 0; i < 4; ++i)
            g.drawRoundedRect(QRectF(c.x() - q - gap / 2 + (i % 2) * (q + gap), c.y() - q - gap / 2 + (i / 2) * (q + gap), q, q), 1.5, 1.5);
    } else if (glyph == "home") {
        g.setPen(Qt::NoPen);
        g.setBrush(color);
        g.drawPolygon(QPolygonF({QPointF(c.x(), c.y() - s * 0.3), QPointF(c.x() + s * 0.3, c.y() - s * 0.02),
                                 QPointF(c.x() - s * 0.3, c.y() - s * 0.02)}));
        g.drawRect(QRectF(c.x() - s * 0.2, c.y() - s * 0.04, s * 0.4, s * 0.3));
    } else {
        // This also catches an empty glyph, as in the "sign" and "glyph" styles when no glyph
        // parameter is given.
        Fail(p, "unknown glyph " + glyph);
    }
}

void PaintPicture(const Picture& p, QImage& img) {
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::TextAntialiasing);
    const QRectF full(0, 0, p.Size.width(), p.Size.height());
    // Moving the rectangle in by half a pixel puts 1 px pen lines on pixel centres, so they are
    // not smeared over two pixels.
    const QRectF inner = full.adjusted(0.5, 0.5, -0.5, -0.5);
    // The radius defaults to 3 when the parameter is absent.
    const qreal radius = p.Params.value("radius", "3").toDouble();

    if (p.Style == "back") {
        g.setPen(QPen(Color(p, "border"), 1));
        g.setBrush(Color(p, "fill"));
        g.drawRoundedRect(inner, radius, radius);
    } else if (p.Style == "gradient") {
        QLinearGradient grad(0, 0, 0, full.height());
        grad.setColorAt(0, Color(p, "top"));
        grad.setColorAt(1, Color(p, "bottom"));
        g.fillRect(full, grad);
        if (p.Params.value("shine") == "1") {
            // Shine covers the top 45 %, fading from white at alpha 70 to fully clear.
            QLinearGradient shine(0, 0, 0, full.height() * 0.45);
            shine.setColorAt(0, QColor(255, 255, 255, 70));
            shine.setColorAt(1, QColor(255, 255, 255, 0));
            g.fillRect(QRectF(0, 0, full.width(), full.height() * 0.45), shine);
        }
    } else if (p.Style == "icon") {
        g.setPen(Qt::NoPen);
        g.setBrush(Color(p, "fill"));
        // Corners are a fifth of the width: 20 px gives 4.
        const qreal r = full.width() / 5;
        g.drawRoundedRect(inner, r, r);
        QLinearGradient gloss(0, 0, 0, full.height());
        gloss.setColorAt(0, QColor(255, 255, 255, 90));
        gloss.setColorAt(0.5, QColor(255, 255, 255, 0));
        g.setBrush(gloss);
        g.drawRoundedRect(inner, r, r);
        const QString glyph = p.Params.value("glyph");
        // A glyph takes precedence; the text is drawn only when no glyph is given.
        if (!glyph.isEmpty()) {
            DrawGlyph(g, full, glyph, Qt::white, p);
        } else {
            g.setPen(Qt::white);
            g.setFont(TextFont(int(full.height() * 0.55), true));
            g.drawText(full, Qt::AlignCenter, p.Params.value("text"));
        }
    } else if (p.Style == "badge") {
        g.setPen(Qt::NoPen);
        g.setBrush(Color(p, "fill"));
        // A radius of half the height rounds both ends into a pill.
        g.drawRoundedRect(inner, full.height() / 2, full.height() / 2);
        g.setPen(Qt::white);
        g.setFont(TextFont(int(full.height() * 0.7), true));
        g.drawText(full, Qt::AlignCenter, p.Params.value("text"));
    } else if (p.Style == "sign") {
        g.setPen(QPen(Qt::white, 1));
        g.setBrush(Color(p, "fill"));
        g.drawEllipse(inner);
        DrawGlyph(g, full, p.Params.value("glyph"), Qt::white, p);
    } else if (p.Style == "lock") {
        const QColor fill = Color(p, "fill");
        const qreal w = full.width(), h = full.height();
        g.setPen(QPen(fill, std::max(1.5, w / 8)));
        g.setBrush(Qt::NoBrush);
        // The shackle is the upper half of an ellipse, and its legs run down to 0.45 h. The body
        // is drawn afterwards from 0.42 h, so it covers where they end.
        g.drawArc(QRectF(w * 0.28, h * 0.08, w * 0.44, h * 0.5), 0, 180 * 16);
        g.drawLine(QPointF(w * 0.28, h * 0.33), QPointF(w * 0.28, h * 0.45));
        g.drawLine(QPointF(w * 0.72, h * 0.33), QPointF(w * 0.72, h * 0.45));
        g.setPen(QPen(Qt::white, 1));
        g.setBrush(fill);
        g.drawRoundedRect(QRectF(w * 0.12, h * 0.42, w * 0.76, h * 0.52), 2, 2);
    } else if (p.Style == "line") {
        // Antialiasing is off so that the one-pixel top row stays one exact colour, with the rest
        // of the picture in the other.
        g.setRenderHint(QPainter::Antialiasing, false);
        g.fillRect(QRectF(0, 0, full.width(), 1), Color(p, "top"));
        g.fillRect(QRectF(0, 1, full.width(), full.height() - 1), Color(p, "bottom"));
    } else if (p.Style == "tab") {
        QPainterPath path;
        const qreal w = full.width(), h = full.height(), r = 4;
        // The path is left open at the bottom, so the border pen draws both sides and the top but
        // not the bottom, while the brush still fills the whole shape.
        path.moveTo(0.5, h);
        path.lineTo(0.5, r + 0.5);
        path.quadTo(0.5, 0.5, r + 0.5, 0.5);
        path.lineTo(w - r - 0.5, 0.5);
        path.quadTo(w - 0.5, 0.5, w - 0.5, r + 0.5);
        path.lineTo(w - 0.5, h);
        QLinearGradient grad(0, 0, 0, h);
        grad.setColorAt(0, Color(p, "top"));
        grad.setColorAt(1, Color(p, "bottom"));
        g.setPen(QPen(Color(p, "border"), 1));
        g.setBrush(grad);
        g.drawPath(path);
    } else if (p.Style == "button") {
        QLinearGradient grad(0, 0, 0, full.height());
        grad.setColorAt(0, Color(p, "top"));
        grad.setColorAt(1, Color(p, "bottom"));
        g.setPen(QPen(Color(p, "border"), 1));
        g.setBrush(grad);
        g.drawRoundedRect(inner, radius, radius);
        const QString text = p.Params.value("text");
        if (!text.isEmpty()) {
            // The "color" parameter is required only when text is present.
            g.setPen(Color(p, "color"));
            g.setFont(TextFont(int(full.height() * 0.42), true));
            g.drawText(full, Qt::AlignCenter, text);
        }
    } else if (p.Style == "glyph") {
        // A valid transparent fallback makes "bg" optional, and an alpha of 0 skips the
        // background.
        const QColor bg = Color(p, "bg", Qt::transparent);
        if (bg.alpha() > 0) {
            g.setPen(Qt::NoPen);
            g.setBrush(bg);
            g.drawRoundedRect(full, radius, radius);
        }
        DrawGlyph(g, full, p.Params.value("glyph"), Color(p, "color"), p);
    } else {
        Fail(p, "unknown style " + p.Style);
    }
}

QList<Picture> ReadList(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot open " + fileName.toStdString());
    QList<Picture> list;
    QSet<QString> names;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Blank and comment lines are counted too, so each Line matches the file's own line numbers.
    for (int line = 1; !in.atEnd(); ++line) {
        const QString text = in.readLine().trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        // Fields split on any run of whitespace, so no parameter value can contain a space.
        const QStringList f = text.split(blanks);
        Picture p;
        p.Line = line;
        // The name is taken before the field count is checked, so that error can already name the
        // line.
        p.Name = f.value(0);
        if (f.size() < 5)
            Fail(p, "expected: name pack width height style [key=value ...]");
        p.Pack = f[1];
        // Non-numeric sizes become 0 and are then rejected by the empty-size check.
        p.Size = QSize(f[2].toInt(), f[3].toInt());
        p.Style = f[4];
        for (int i = 5; i < f.size(); ++i) {
            const qsizetype eq = f[i].indexOf(QLatin1Char('='));
            // A result below 1 rejects both a missing '=' (-1) and an empty key (0). A repeated
            // key replaces the earlier one.
            if (eq < 1)
                Fail(p, "bad parameter " + f[i]);
            p.Params.insert(f[i].left(eq), f[i].mid(eq + 1));
        }
        if (p.Pack != "KoxR" && p.Pack != "layout")
            Fail(p, "unknown pack " + p.Pack);
        if (p.Size.width() < 1 || p.Size.height() < 1)
            Fail(p, "empty size");
        // Names are found without regard to case, so they are kept in capitals.
        for (QChar c : p.Name)
            if (!(c.isDigit() || c == QLatin1Char('_') || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
                Fail(p, "names are capitals, digits and _");
        // The pack is part of the key, so the same name may appear once in each pack.
        if (names.contains(p.Pack + p.Name))
            Fail(p, "named twice");
        names.insert(p.Pack + p.Name);
        list << p;
    }
    return list;
}

using FileList = QList<QPair<QString, QString>>;

// One resource list; each block is (prefix, alias -> file).
void WriteQrc(const QString& fileName, const QList<QPair<QString, FileList>>& blocks) {
    // Blocks with no files are left out, so Layout.qrc holds only the RCC element when no layout
    // pictures exist.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw std::runtime_error("cannot write " + fileName.toStdString());
    QTextStream out(&file);
    out << "<!DOCTYPE RCC><RCC version=\"1.0\">\n";
    for (const auto& [prefix, files] : blocks) {
        if (files.isEmpty())
            continue;
        out << "<qresource prefix=\"" << prefix << "\">\n";
        for (const auto& [alias, path] : files)
            out << "  <file alias=\"" << alias << "\">" << path << "</file>\n";
        out << "</qresource>\n";
    }
    out << "</RCC>\n";
}

}  // namespace

int main(int argc, char** argv) {
    // A QGuiApplication is created before any QPainter text or font is used.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: koxr-paint <pictures.txt> <output folder> [alias=file ...]\n");
        return 2;
    }
    try {
        const QDir out(args[2]);
        // Pictures go to "png" inside the output folder.
        out.mkpath(QStringLiteral("png"));
        FileList library, layout, extra;
        for (const Picture& p : ReadList(args[1])) {
            // Painted premultiplied, then converted to straight ARGB32 for the PNG.
            QImage img(p.Size, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            PaintPicture(p, img);
            // Example: CLOSE in pack layout is saved as png/CLOSE.layout.png, and its alias is the
            // bare name.
            const QString path = out.filePath(QStringLiteral("png/%1.%2.png").arg(p.Name, p.Pack));
            if (!img.convertToFormat(QImage::Format_ARGB32).save(path, "PNG"))
                throw std::runtime_error("cannot write " + path.toStdString());
            (p.Pack == "KoxR" ? library : layout) << qMakePair(p.Name, path);
        }
        for (int i = 3; i < args.size(); ++i) {
            const qsizetype eq = args[i].indexOf(QLatin1Char('='));
            // An extra must have a non-empty alias and an existing file. Its absolute path then
            // lets rcc find the file wherever the qrc file is.
            if (eq < 1 || !QFileInfo::exists(args[i].mid(eq + 1)))
                throw std::runtime_error("bad extra file " + args[i].toStdString());
            extra << qMakePair(args[i].left(eq), QFileInfo(args[i].mid(eq + 1)).absoluteFilePath());
        }
        // The "/layout" prefix matches the ":/layout/" path that LayoutPicture reads.
        WriteQrc(out.filePath(QStringLiteral("KoxR.qrc")), {{QStringLiteral("/PNGDATA"), library}, {QStringLiteral("/"), extra}});
        WriteQrc(out.filePath(QStringLiteral("Layout.qrc")), {{QStringLiteral("/layout"), layout}});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "koxr-paint: %s\n", e.what());
        return 1;
    }
    return 0;
}
