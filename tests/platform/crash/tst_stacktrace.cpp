// The call stack and the type names the reports carry: the stack starts at its
// caller and names this program's own functions, and types read as in the source.

#include "tst_stacktrace.h"

#include "platform/base/Errors.h"
#include "platform/crash/StackTrace.h"

#include <QTest>
#include <functional>
#include <stdexcept>

namespace {

namespace Deep::Inside {
struct TNotAnException {};
} // namespace Deep::Inside

} // namespace

class TestStackTrace : public QObject {
    Q_OBJECT

private slots:
    void typeName_data();
    void typeName();
    void callStackStartsAtTheCaller();
};

// Each row throws; the name is asked as the reporter asks it: of a std::exception's
// dynamic type, and of any other exception in flight.
void TestStackTrace::typeName_data() {
    QTest::addColumn<std::function<void()>>("Throw");
    QTest::addColumn<QString>("Name");
    QTest::newRow("a standard exception")
        << std::function<void()>([] { throw std::runtime_error("x"); }) << "std::runtime_error";
    QTest::newRow("one of the program's own errors")
        << std::function<void()>([] { throw ECommunicationError(QStringLiteral("x")); })
        << "ECommunicationError";
    QTest::newRow("a class in nested namespaces")
        << std::function<void()>([] { throw Deep::Inside::TNotAnException(); })
        << "(anonymous namespace)::Deep::Inside::TNotAnException";
    QTest::newRow("a plain int") << std::function<void()>([] { throw 42; }) << "int";
}

void TestStackTrace::typeName() {
    QFETCH(std::function<void()>, Throw);
    QFETCH(QString, Name);
    try {
        Throw();
        QFAIL("nothing was thrown");
    } catch (const std::exception& Error) {
        QCOMPARE(StackTrace::TypeName(typeid(Error)), Name);
    } catch (...) {
        QCOMPARE(StackTrace::CurrentExceptionTypeName(), Name);
    }
    QCOMPARE(StackTrace::CurrentExceptionTypeName(), QStringLiteral("unknown"));
}

// The stack of an exception's report: the function that asked first, then its callers.
void TestStackTrace::callStackStartsAtTheCaller() {
    const QStringList Stack = LanfinderTestCallStack();
    QVERIFY(Stack.size() >= 2);
    const QRegularExpression Frame = FrameLine();
    for (const QString& Line : Stack)
        QVERIFY2(Frame.match(Line).hasMatch(), qPrintable(Line));
    QVERIFY2(OwnFrameLine(QStringLiteral("LanfinderTestCallStack")).match(Stack.first()).hasMatch(),
             qPrintable(Stack.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestStackTrace)
#include "tst_stacktrace.moc"
