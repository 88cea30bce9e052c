// The window from the keyboard: the keys that press Scan and Exit, and a box
// that keeps its own keys. Scan's press is caught before the window's handler,
// so no scan starts; should one start all the same, it runs on the fake LAN and
// opens no socket.

#include "FakeWindow.h"
#include "Main.h"
#include "platform/widgets/FlatButton.h"
#include "platform/widgets/ListGrid.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A shown, active window whose Scan button only reports its presses.
struct TKeyboardFixture {
    TFakeLan Lan;
    TFakeNetworkMain Form{Lan};
    QSignalSpy ScanPressed{Form.btnScan, &QAbstractButton::clicked};
    QSignalSpy ExitPressed{Form.btnExit, &QAbstractButton::clicked};

    TKeyboardFixture() {
        QObject::disconnect(Form.btnScan, &QAbstractButton::clicked, &Form, nullptr);
        Form.show();
        Form.activateWindow();
    }
    bool Ready() { return QTest::qWaitForWindowActive(&Form); }
};

} // namespace

Q_DECLARE_METATYPE(QKeyCombination)

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void keysPressButtons_data();
    void keysPressButtons();
    void scanKeysDoNothingWhileScanIsDisabled();
    void aBoxKeepsItsKeys_data();
    void aBoxKeepsItsKeys();
};

void TestKeyboard::keysPressButtons_data() {
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<bool>("scan"); // false: Exit

    QTest::newRow("Alt+S presses Scan") << QKeyCombination(Qt::AltModifier, Qt::Key_S) << true;
    QTest::newRow("F5 presses Scan") << QKeyCombination(Qt::Key_F5) << true;
    QTest::newRow("Alt+X presses Exit") << QKeyCombination(Qt::AltModifier, Qt::Key_X) << false;
    QTest::newRow("Escape presses Exit") << QKeyCombination(Qt::Key_Escape) << false;
}

void TestKeyboard::keysPressButtons() {
    QFETCH(QKeyCombination, key);
    QFETCH(bool, scan);

    TKeyboardFixture Fixture;
    QVERIFY(Fixture.Ready());
    // The list is the one Tab stop and holds the focus; the keys still reach the
    // buttons from there.
    Fixture.Form.grdServers->setFocus();
    QTest::keyClick(Fixture.Form.grdServers, key.key(), key.keyboardModifiers());

    QCOMPARE(Fixture.ScanPressed.count(), scan ? 1 : 0);
    QCOMPARE(Fixture.ExitPressed.count(), scan ? 0 : 1);
    QCOMPARE(Fixture.Form.isVisible(), scan);
    QCOMPARE(QApplication::focusWidget(), scan ? Fixture.Form.grdServers : nullptr);
}

void TestKeyboard::scanKeysDoNothingWhileScanIsDisabled() {
    TKeyboardFixture Fixture;
    QVERIFY(Fixture.Ready());
    Fixture.Form.btnScan->setEnabled(false); // as during a scan
    QTest::keyClick(&Fixture.Form, Qt::Key_S, Qt::AltModifier);
    QTest::keyClick(&Fixture.Form, Qt::Key_F5);
    QCOMPARE(Fixture.ScanPressed.count(), 0);
}

void TestKeyboard::aBoxKeepsItsKeys_data() {
    QTest::addColumn<QKeyCombination>("key");

    QTest::newRow("Escape closes only the box") << QKeyCombination(Qt::Key_Escape);
    QTest::newRow("F5 does not scan behind the box") << QKeyCombination(Qt::Key_F5);
    QTest::newRow("Alt+X does not exit behind the box")
        << QKeyCombination(Qt::AltModifier, Qt::Key_X);
}

void TestKeyboard::aBoxKeepsItsKeys() {
    QFETCH(QKeyCombination, key);

    TKeyboardFixture Fixture;
    QVERIFY(Fixture.Ready());
    // As the window opens its boxes: modal, in an event loop of their own.
    QMessageBox Box(QMessageBox::Information, QStringLiteral("Information"),
                    QStringLiteral("Server scan has completed."), QMessageBox::Ok, &Fixture.Form);
    bool BoxWasActive = false;
    bool BoxStayed = false;
    QTimer::singleShot(0, &Box, [&] {
        BoxWasActive = QTest::qWaitForWindowActive(&Box);
        QTest::keyClick(&Box, key.key(), key.keyboardModifiers());
        BoxStayed = Box.isVisible();
        Box.done(0);
    });
    Box.exec();

    QVERIFY(BoxWasActive);
    QCOMPARE(BoxStayed, key.key() != Qt::Key_Escape);
    QCOMPARE(Fixture.ScanPressed.count(), 0);
    QCOMPARE(Fixture.ExitPressed.count(), 0);
    QVERIFY(Fixture.Form.isVisible());
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
