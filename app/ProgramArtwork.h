#pragma once
// The program's picture and icon, drawn from the one artwork in share/icons.

#include <QIcon>
#include <QPixmap>

// The picture at Side x Side logical pixels, sharp at the given pixel ratio.
QPixmap ProgramPicture(int Side, qreal DevicePixelRatio);
QIcon ProgramIcon();
