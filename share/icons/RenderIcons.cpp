// Build tool: renders the SVG artwork to square PNGs, one per size, for the
// icon theme's fixed-size folders. Usage: render-icons SVG OUTDIR SIZE...
// Writes OUTDIR/<SIZE>x<SIZE>/apps/<name of SVG>.png.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Returns 2 for a bad command line, meaning too few arguments or a size that is not a positive
// whole number, and 1 when the SVG can't be read or a PNG can't be written.
int main(int argc, char* argv[]) {
    QGuiApplication Application(argc, argv);
    const QStringList Arguments = Application.arguments();
    if (Arguments.size() < 4) {
        std::fputs("usage: render-icons SVG OUTDIR SIZE...\n", stderr);
        return 2;
    }
    QSvgRenderer Renderer(Arguments[1]);
    if (!Renderer.isValid()) {
        std::fprintf(stderr, "render-icons: can't read %s\n", qPrintable(Arguments[1]));
        return 1;
    }
    const QString Name = QFileInfo(Arguments[1]).completeBaseName() + QStringLiteral(".png");
    // Sizes are rendered in the order given, and a rejected size stops the run without undoing
    // earlier ones: "16 x 32" writes the 16 folder, then "x" reads as 0 and the tool returns 2.
    for (const QString& SizeText : Arguments.mid(3)) {
        const int Side = SizeText.toInt();
        if (Side <= 0)
            return 2;
        QImage Image(Side, Side, QImage::Format_ARGB32_Premultiplied);
        // Starting fully transparent keeps whatever the artwork leaves bare see-through in the
        // PNG.
        Image.fill(Qt::transparent);
        QPainter Painter(&Image);
        Painter.setRenderHint(QPainter::Antialiasing);
        Renderer.render(&Painter, QRectF(0, 0, Side, Side));
        Painter.end();
        const QString Folder = QDir(Arguments[2]).filePath(QStringLiteral("%1x%1/apps").arg(Side));
        if (!QDir().mkpath(Folder) || !Image.save(QDir(Folder).filePath(Name))) {
            std::fprintf(stderr, "render-icons: can't write into %s\n", qPrintable(Folder));
            return 1;
        }
    }
    return 0;
}
