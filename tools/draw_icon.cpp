// Draws the application icon and writes it as a multi-size skava.ico (PNG
// entries), plus one PNG per size when a folder for them is given.
//
//   draw-icon OUTPUT.ico [PNG_FOLDER]

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cstdio>

namespace {

// Renders one icon design at every size in SIZES, encodes each as PNG, and packs them into an ICO
// file whose directory points at the PNG streams stored after it. draw paints in fixed 256-unit
// coordinates and scales to the target size, png_bytes encodes, and ico_bytes builds the container
// with put16 and put32. ico_bytes matches each PNG to SIZES by index, so the list must follow
// SIZES order.
const int SIZES[] = {16, 24, 32, 48, 64, 128, 256};

// A dark rounded tile holding a framed picture: a sun over two hills.
QImage draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 256-unit design onto the image; for size 16 the factor is 0.0625, so the tile at
    // 8..248 lands at 0.5..15.5.
    p.scale(size / 256.0, size / 256.0);

    QLinearGradient tile(0, 0, 0, 256);
    tile.setColorAt(0, QColor("#161b22"));
    tile.setColorAt(1, QColor("#0d1117"));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);

    const QRectF frame(44, 60, 168, 136);
    p.setBrush(QColor("#1f6feb"));
    p.drawRoundedRect(frame, 14, 14);

    // Clipping 10 units inside the frame keeps the fill, sun and hills off the blue border,
    // leaving it visible as a frame.
    p.setClipRect(frame.adjusted(10, 10, -10, -10));
    p.fillRect(frame, QColor("#0d419d"));
    p.setBrush(QColor("#f0f6fc"));
    p.drawEllipse(QPointF(162, 102), 16, 16);
    QPainterPath hills;
    // The outline starts and ends on the frame's bottom corners, and the clip trims whatever
    // spills past the inner area.
    hills.moveTo(44, 196);
    hills.lineTo(100, 118);
    hills.lineTo(140, 168);
    hills.lineTo(164, 142);
    hills.lineTo(212, 196);
    hills.closeSubpath();
    p.setBrush(QColor("#58a6ff"));
    p.drawPath(hills);
    return image;
}

QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// ICO fields are little-endian, so values are converted before their raw bytes are appended.
void put16(QByteArray& out, quint16 v) {
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 2);
}

void put32(QByteArray& out, quint32 v) {
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

// ICO container: a directory of entries, each a PNG stream.
QByteArray ico_bytes(const QList<QByteArray>& pngs) {
    QByteArray out;
    put16(out, 0);
    // Type 1 marks an icon rather than a cursor.
    put16(out, 1);
    put16(out, quint16(pngs.size()));
    // Image data begins after the 6-byte header and 16 bytes per entry; with 7 sizes the first PNG
    // starts at 118.
    quint32 offset = 6 + 16 * quint32(pngs.size());
    for (qsizetype i = 0; i < pngs.size(); ++i) {
        const int size = SIZES[i];
        // A width or height byte of 0 stands for 256, since one byte cannot hold it.
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0));
        out.append(char(0));
        put16(out, 1);
        put16(out, 32);
        put32(out, quint32(pngs[i].size()));
        put32(out, offset);
        // Each next entry's offset moves past the previous PNG, matching the order in which they
        // are appended below.
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray& png : pngs)
        out.append(png);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Exits with 2 when no output path is given, and with 1 below when any write fails.
    if (argc < 2) {
        std::fprintf(stderr, "usage: draw-icon OUTPUT.ico [PNG_FOLDER]\n");
        return 2;
    }
    QList<QByteArray> pngs;
    for (int size : SIZES)
        pngs.append(png_bytes(draw(size)));
    QFile ico(QFile::decodeName(argv[1]));
    if (!ico.open(QIODevice::WriteOnly) || ico.write(ico_bytes(pngs)) < 0)
        return 1;
    if (argc > 2) {
        const QDir folder(QFile::decodeName(argv[2]));
        // Creates the folder, including missing parents, before the per-size PNGs such as
        // 16x16.png are written.
        folder.mkpath(".");
        for (qsizetype i = 0; i < pngs.size(); ++i) {
            QFile png(folder.filePath(QString("%1x%1.png").arg(SIZES[i])));
            if (!png.open(QIODevice::WriteOnly) || png.write(pngs[i]) < 0)
                return 1;
        }
    }
    return 0;
}
