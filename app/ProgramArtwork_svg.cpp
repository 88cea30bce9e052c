#include "ProgramArtwork.h"

#include <QPainter>
#include <QSvgRenderer>

// Drawn from the vector artwork itself, so it is sharp at any scale.
namespace {
const QString Artwork = QStringLiteral(":/icons/com.ternwick.Lanfinder.svg");
}

QPixmap ProgramPicture(int Side, qreal DevicePixelRatio) {
    QPixmap Picture(QSize(Side, Side) * DevicePixelRatio);
    Picture.setDevicePixelRatio(DevicePixelRatio);
    Picture.fill(Qt::transparent);
    QPainter Painter(&Picture);
    QSvgRenderer(Artwork).render(&Painter, QRectF(0, 0, Side, Side));
    return Picture;
}

QIcon ProgramIcon() {
    return QIcon(Artwork);
}
