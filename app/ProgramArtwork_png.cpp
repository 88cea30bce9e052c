#include "ProgramArtwork.h"

#include <QPainter>

// Where Qt Svg is missing, the build renders the one artwork to a large PNG ahead
// of time; it is scaled down smoothly to the size asked for.
namespace {
const QString Artwork = QStringLiteral(":/icons/com.ternwick.Lanfinder.png");
}

QPixmap ProgramPicture(int Side, qreal DevicePixelRatio) {
    const QSize Pixels = QSize(Side, Side) * DevicePixelRatio;
    QPixmap Picture = QPixmap(Artwork).scaled(Pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (Picture.isNull()) {
        Picture = QPixmap(Pixels);
        Picture.fill(Qt::transparent);
    }
    Picture.setDevicePixelRatio(DevicePixelRatio);
    return Picture;
}

QIcon ProgramIcon() {
    QIcon Icon;
    for (int Side : {16, 24, 32, 48, 64, 128, 256})
        Icon.addPixmap(ProgramPicture(Side, 1.0));
    return Icon;
}
