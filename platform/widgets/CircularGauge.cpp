/*
 * A progress ring widget that shows its value to screen readers as a read-only progress bar. The
 * value is clamped into the range by SetValue and SetRange. Each setter stores its value and
 * repaints. paintEvent turns the value's share of the range into a clockwise arc over a grey ring.
 * The accessible class reads Value, Minimum, Maximum and ValueText back from the gauge. The first
 * gauge built registers the factory that creates it.
 */
#include "platform/widgets/CircularGauge.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <algorithm>

namespace {

// A read-only progress bar to assistive technology, valued in the owner's words.
class TCircularGaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TCircularGaugeAccessible(TCircularGauge* Gauge)
        : QAccessibleWidget(Gauge, QAccessible::ProgressBar) {}

    // Hands out the value interface so a reader can query current, minimum and maximum; any other
    // interface kind is left to the widget base.
    void* interface_cast(QAccessible::InterfaceType Type) override {
        if (Type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(Type);
    }
    // Only the Value text goes through the owner's wording; name, description and the rest come
    // from the widget base.
    QString text(QAccessible::Text Type) const override {
        if (Type == QAccessible::Value)
            return Gauge()->ValueText();
        return QAccessibleWidget::text(Type);
    }

    QVariant currentValue() const override { return Gauge()->Value(); }
    // Left empty because the gauge is read-only to assistive technology, so a reader's request to
    // change the value is dropped.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return Gauge()->Maximum(); }
    QVariant minimumValue() const override { return Gauge()->Minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    const TCircularGauge* Gauge() const { return static_cast<const TCircularGauge*>(object()); }
};

// Answers only for widgets whose class name is exactly TCircularGauge; returning nullptr lets Qt
// try its other factories.
QAccessibleInterface* GaugeAccessibleFactory(const QString& ClassName, QObject* Object) {
    if (ClassName == QLatin1String(TCircularGauge::staticMetaObject.className()) && Object &&
        Object->isWidgetType())
        return new TCircularGaugeAccessible(static_cast<TCircularGauge*>(Object));
    return nullptr;
}

} // namespace

TCircularGauge::TCircularGauge(QWidget* Parent) : QWidget(Parent), FValueFont(font()) {
    // The static's initializer runs once, so only the first gauge built installs the factory and
    // later gauges never add it again.
    static const bool FactoryInstalled = [] {
        QAccessible::installFactory(GaugeAccessibleFactory);
        return true;
    }();
    Q_UNUSED(FactoryInstalled);
    setFocusPolicy(Qt::NoFocus);
}

// Maximum is raised to at least Minimum + 1, so the span that paintEvent divides by is never zero;
// SetRange(5, 3), for example, gives 5..6.
void TCircularGauge::SetRange(int Minimum, int Maximum) {
    FMinimum = Minimum;
    FMaximum = std::max(Maximum, Minimum + 1);
    // Re-clamps the current value into the new range, so 15 under 0..10 becomes 10; update()
    // follows because SetValue returns without repainting when the value is unchanged.
    SetValue(FValue);
    update();
}

void TCircularGauge::SetValue(int Value) {
    const int Clamped = std::clamp(Value, FMinimum, FMaximum);
    if (Clamped == FValue)
        return;
    FValue = Clamped;
    update();
    // The repaint happens either way; the flag only decides whether screen readers are told.
    if (!FReportsValueChanges)
        return;
    QAccessibleValueChangeEvent Event(this, FValue);
    QAccessible::updateAccessibility(&Event);
}

QString TCircularGauge::ValueText() const {
    // With no wording set, a value of 7 is read as "7".
    return FValueText ? FValueText(FValue) : QString::number(FValue);
}

void TCircularGauge::SetValueText(std::function<QString(int)> Wording) {
    FValueText = std::move(Wording);
}

void TCircularGauge::SetRingWidth(int Width) {
    FRingWidth = std::max(1, Width);
    update();
}

void TCircularGauge::SetMargin(int Margin) {
    FMargin = std::max(0, Margin);
    update();
}

void TCircularGauge::SetArcColor(const QColor& Color) {
    FArcColor = Color;
    update();
}

void TCircularGauge::SetRingColor(const QColor& Color) {
    FRingColor = Color;
    update();
}

void TCircularGauge::SetBackgroundColor(const QColor& Color) {
    FBackgroundColor = Color;
    update();
}

void TCircularGauge::SetValueColor(const QColor& Color) {
    FValueColor = Color;
    update();
}

void TCircularGauge::SetValueFont(const QFont& Font) {
    FValueFont = Font;
    update();
}

void TCircularGauge::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    Painter.fillRect(rect(), FBackgroundColor);
    Painter.setRenderHint(QPainter::Antialiasing);

    // The ring is centred in the widget; a pen of RingWidth straddles the circle's
    // path, so the path runs half a ring inside the outer edge.
    const qreal Side = std::min(width(), height()) - 2.0 * FMargin;
    // Too small for the ring: only the background is painted, with no arc and no number.
    if (Side <= FRingWidth)
        return;
    // For a 100x80 widget with margin 1 and ring 10, Side is 78 and Diameter 68, placed at (16,
    // 6); the pen's outer edge then spans exactly 78.
    const qreal Diameter = Side - FRingWidth;
    const QRectF Circle((width() - Diameter) / 2.0, (height() - Diameter) / 2.0, Diameter,
                        Diameter);

    QPen Pen(FRingColor, FRingWidth, Qt::SolidLine, Qt::FlatCap);
    Painter.setPen(Pen);
    Painter.drawEllipse(Circle);

    // Value 25 in 0..100 gives 0.25, a span of -1440 sixteenths, a quarter turn clockwise from the
    // top.
    const qreal Fraction = qreal(FValue - FMinimum) / qreal(FMaximum - FMinimum);
    if (Fraction > 0) {
        Pen.setColor(FArcColor);
        Painter.setPen(Pen);
        // Angles in 1/16 degree, counter-clockwise positive: start at 90 degrees
        // (the top) and run a negative span to go clockwise.
        const int Span = -qRound(Fraction * 360.0 * 16.0);
        // A full range is painted as a whole ellipse in the arc colour instead of a 360-degree
        // arc.
        if (Fraction >= 1.0)
            Painter.drawEllipse(Circle);
        else
            Painter.drawArc(Circle, 90 * 16, Span);
    }

    Painter.setFont(FValueFont);
    Painter.setPen(FValueColor);
    // The centre always shows the bare number; the owner's wording goes only to assistive
    // technology.
    Painter.drawText(rect(), Qt::AlignCenter, QString::number(FValue));
}
