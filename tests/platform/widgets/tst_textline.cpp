// The text line shows what it is given as plain text.

#include "platform/widgets/TextLine.h"

#include <QtTest>

class TestTextLine : public QObject {
    Q_OBJECT
private slots:
    void textLineShowsMarkupAsText();
};

void TestTextLine::textLineShowsMarkupAsText() {
    TTextLine Line(QStringLiteral("<i>Version</i>"));
    QCOMPARE(Line.textFormat(), Qt::PlainText);
    QCOMPARE(Line.alignment(), Qt::AlignCenter);
    QCOMPARE(Line.frameShape(), QFrame::NoFrame);
}

QTEST_MAIN(TestTextLine)
#include "tst_textline.moc"
