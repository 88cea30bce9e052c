// The countdown gauge on its own: what it paints for each value.

#include "platform/widgets/CircularGauge.h"

#include <QImage>
#include <QtTest>
#include <cmath>

namespace {

// Where a point at the given clock angle (degrees clockwise from twelve) lies
// in the middle of the gauge's ring.
QPoint RingPoint(const TCircularGauge& Gauge, double Degrees) {
    // Side: the smaller widget dimension minus the margin on both sides. For example, at 100×97
    // with a margin of 4 and a ring width of 10, Side = 97 − 8 = 89.
    const double Side = std::min(Gauge.width(), Gauge.height()) - 2.0 * Gauge.Margin();
    // Radius: half the distance between the ring's two middle lines, landing midway through the
    // ring's thickness. With the example above it is (89 − 10) / 2 = 39.5.
    const double Radius = (Side - Gauge.RingWidth()) / 2.0;
    // Converts the clock angle to radians for std::sin and std::cos.
    const double Rad = Degrees * M_PI / 180.0;
    // Uses sin for x and minus cos for y because the angle starts at twelve and runs clockwise
    // while screen y grows downward. For example, 0° gives (w/2, h/2 − R) and 90° gives (w/2 + R,
    // h/2).
    return QPoint(qRound(Gauge.width() / 2.0 + Radius * std::sin(Rad)),
                  qRound(Gauge.height() / 2.0 - Radius * std::cos(Rad)));
}

// Near: compares each colour channel within the tolerance and ignores alpha; the slack absorbs
// antialiasing at the ring's edges.
bool Near(QColor A, QColor B, int Tolerance = 12) {
    return std::abs(A.red() - B.red()) <= Tolerance &&
           std::abs(A.green() - B.green()) <= Tolerance &&
           std::abs(A.blue() - B.blue()) <= Tolerance;
}

// Rgb: formats a colour as "(r,g,b)" for failure messages.
QString Rgb(QColor C) {
    return QStringLiteral("(%1,%2,%3)").arg(C.red()).arg(C.green()).arg(C.blue());
}

// Reference colours the painted pixels are compared against: the filled arc, the unfilled arc and
// the number text.
const QColor LightBlue(157, 206, 255);
const QColor Silver(192, 192, 192);
const QColor Grey(128, 128, 128);

} // namespace

class TestCircularGauge : public QObject {
    Q_OBJECT
private slots:
    void gaugeRing_data();
    void gaugeRing();
    void gaugeBackgroundAndNumber();
    void gaugeKeepsValueInRange();
};

// The filled arc starts at twelve and covers value/30 of the circle clockwise. At 15 it spans
// 180°, so 90° is blue and 270° is silver; at 1 it spans 12°, so 6° is blue; at 29 it spans 348°,
// so 354° is silver.
void TestCircularGauge::gaugeRing_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<bool>("blue");

    // The top is probed at 5° rather than exactly 0°, so the point lies inside the full ring and
    // away from where the arc starts.
    QTest::newRow("full: top blue") << 30 << 5.0 << true;
    QTest::newRow("full: left blue") << 30 << 270.0 << true;
    QTest::newRow("empty: top silver") << 0 << 5.0 << false;
    QTest::newRow("empty: right silver") << 0 << 90.0 << false;
    QTest::newRow("half: right blue (clockwise from top)") << 15 << 90.0 << true;
    QTest::newRow("half: left silver") << 15 << 270.0 << false;
    QTest::newRow("one tick: just past the top blue") << 1 << 6.0 << true;
    QTest::newRow("one tick: a quarter round silver") << 1 << 90.0 << false;
    QTest::newRow("29 of 30: just before the top silver") << 29 << 354.0 << false;
    QTest::newRow("29 of 30: left blue") << 29 << 270.0 << true;
}

void TestCircularGauge::gaugeRing() {
    QFETCH(int, value);
    QFETCH(double, degrees);
    QFETCH(bool, blue);

    TCircularGauge Gauge;
    Gauge.SetRange(0, 30);
    // The widget is deliberately not square, so RingPoint must use the smaller side for the radius
    // and each dimension's own centre.
    Gauge.resize(100, 97);
    Gauge.SetValue(value);
    // grab() renders the widget to a pixmap without showing it on screen.
    const QImage Image = Gauge.grab().toImage();
    const QColor Seen = Image.pixelColor(RingPoint(Gauge, degrees));
    const QColor Wanted = blue ? LightBlue : Silver;
    QVERIFY2(Near(Seen, Wanted),
             qPrintable(QStringLiteral("saw %1, wanted %2").arg(Rgb(Seen), Rgb(Wanted))));
}

void TestCircularGauge::gaugeBackgroundAndNumber() {
    TCircularGauge Gauge;
    Gauge.SetRange(0, 30);
    Gauge.resize(100, 97);
    QFont Font;
    Font.setPixelSize(29);
    Gauge.SetValueFont(Font);
    Gauge.SetValue(30);
    const QImage Thirty = Gauge.grab().toImage();

    // Corners lie outside the ring; inside the ring only the number is drawn.
    QCOMPARE(Thirty.pixelColor(0, 0), QColor(Qt::white));
    // (99, 96) is the bottom-right pixel of the 100×97 widget, outside the ring like (0, 0).
    QCOMPARE(Thirty.pixelColor(99, 96), QColor(Qt::white));
    // (50, 20) lies inside the ring, above where the number is drawn.
    QCOMPARE(Thirty.pixelColor(50, 20), QColor(Qt::white));
    // The scanned box, x 30–69 and y 30–66, is the same 40×37 area that is compared after the
    // value changes.
    int GreyPixels = 0;
    for (int Y = 30; Y < 67; ++Y)
        for (int X = 30; X < 70; ++X) {
            const QColor C = Thirty.pixelColor(X, Y);
            // Every pixel in the centre must be a neutral shade, with equal red, green and blue,
            // so no ring colour may reach the number's area.
            QVERIFY2(C.red() == C.green() && C.green() == C.blue(),
                     qPrintable(QStringLiteral("coloured pixel %1 in the centre").arg(Rgb(C))));
            // A tolerance of 2 counts only pixels very close to Grey, not the lighter antialiased
            // edges of the glyphs.
            if (Near(C, Grey, 2))
                ++GreyPixels;
        }
    QVERIFY2(GreyPixels > 20, "the value is drawn in grey");

    Gauge.SetValue(29);
    const QImage TwentyNine = Gauge.grab().toImage();
    // The same centre box must differ once the value drops to 29, which shows the number is
    // redrawn from the value.
    QVERIFY(TwentyNine.copy(30, 30, 40, 37) != Thirty.copy(30, 30, 40, 37));
}

// SetValue clamps to the range: 31 reads back as 30 and −1 as 0. No painting is needed to check
// this.
void TestCircularGauge::gaugeKeepsValueInRange() {
    TCircularGauge Gauge;
    Gauge.SetRange(0, 30);
    Gauge.SetValue(31);
    QCOMPARE(Gauge.Value(), 30);
    Gauge.SetValue(-1);
    QCOMPARE(Gauge.Value(), 0);
}

QTEST_MAIN(TestCircularGauge)
#include "tst_circulargauge.moc"
