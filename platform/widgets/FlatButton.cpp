/*
 * A flat push button painted from the palette: window colour when disabled, a pale highlight when
 * pressed or hovered, and button colour otherwise. Hover is tracked in FHovered by the enter and
 * leave handlers.
 */
#include "platform/widgets/FlatButton.h"

#include <QEvent>
#include <QPainter>

TFlatButton::TFlatButton(const QString& Text, QWidget* Parent) : QPushButton(Text, Parent) {
    // Tab focus only, so a mouse click leaves focus where it was; with neither default nor
    // auto-default, Enter in a dialog never presses it.
    setFocusPolicy(Qt::TabFocus);
    setAutoDefault(false);
    setDefault(false);
    setFlat(true);
    setAttribute(Qt::WA_Hover);
}

bool TFlatButton::event(QEvent* Event) {
    // A push button's own Alt key shows the press for a moment and clicks after
    // it; this one clicks at once, as its other keys do.
    if (Event->type() == QEvent::Shortcut) {
        if (isEnabled())
            click();
        // The shortcut is consumed even when the button is disabled, so the base class never runs
        // its delayed press.
        return true;
    }
    return QPushButton::event(Event);
}

void TFlatButton::enterEvent(QEnterEvent* Event) {
    FHovered = true;
    update();
    QPushButton::enterEvent(Event);
}

void TFlatButton::leaveEvent(QEvent* Event) {
    FHovered = false;
    update();
    QPushButton::leaveEvent(Event);
}

void TFlatButton::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    const QPalette& Pal = palette();
    QColor Fill = Pal.color(QPalette::Button);
    QColor Border = Pal.color(QPalette::Mid);
    // Disabled beats pressed and pressed beats hovered; the hover fill (lighter 190) is paler than
    // the pressed one (170).
    if (!isEnabled()) {
        Fill = Pal.color(QPalette::Window);
        Border = Pal.color(QPalette::Disabled, QPalette::Mid);
    } else if (isDown()) {
        Fill = Pal.color(QPalette::Highlight).lighter(170);
        Border = Pal.color(QPalette::Highlight);
    } else if (FHovered) {
        Fill = Pal.color(QPalette::Highlight).lighter(190);
        Border = Pal.color(QPalette::Highlight);
    }
    Painter.fillRect(rect(), Fill);
    Painter.setPen(Border);
    // Shrunk by one pixel so the right and bottom edges of the one-pixel border fall inside the
    // widget.
    Painter.drawRect(rect().adjusted(0, 0, -1, -1));
    Painter.setPen(
        Pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    Painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}
