// The flat button: a click leaves the focus where it was; Tab and its Alt key reach it.

#include "platform/widgets/FlatButton.h"
#include "platform/widgets/ListGrid.h"

#include <QtTest>

class TestFlatButton : public QObject {
    Q_OBJECT
private slots:
    void flatButtonTabStopAndAltKey();
};

void TestFlatButton::flatButtonTabStopAndAltKey() {
    QWidget Form;
    auto* Grid = new TListGrid(&Form);
    auto* Button = new TFlatButton(QStringLiteral("&Scan"), &Form);
    Form.show();
    Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    int Clicks = 0;
    connect(Button, &QPushButton::clicked, [&Clicks] { ++Clicks; });

    // A click leaves the focus in the list; Tab leaves the list for the button.
    Grid->setFocus();
    QTest::mouseClick(Button, Qt::LeftButton);
    QCOMPARE(Clicks, 1);
    QVERIFY(Grid->hasFocus());
    QTest::keyClick(Grid, Qt::Key_Tab);
    QVERIFY(Button->hasFocus());

    // The underlined letter with Alt presses it there and then.
    Grid->setFocus();
    QTest::keyClick(Grid, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(Clicks, 2);
    Button->setEnabled(false);
    QTest::keyClick(Grid, Qt::Key_S, Qt::AltModifier);
    QTest::mouseClick(Button, Qt::LeftButton);
    QCOMPARE(Clicks, 2);
}

QTEST_MAIN(TestFlatButton)
#include "tst_flatbutton.moc"
