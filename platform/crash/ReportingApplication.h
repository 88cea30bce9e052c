#pragma once
// The application object: hands every exception that leaves an event handler to
// its exception handler instead of letting it end the program.

#include <QApplication>
#include <exception>
#include <functional>

class TReportingApplication : public QApplication {
public:
    using TExceptionHandler =
        std::function<void(std::exception_ptr Exception, QObject* Receiver, QEvent* Event)>;

    TReportingApplication(int& argc, char** argv);

    // Without one, the exception is logged and the event counts as not handled.
    void SetExceptionHandler(TExceptionHandler Value) { FExceptionHandler = std::move(Value); }

    bool notify(QObject* Receiver, QEvent* Event) override;

private:
    TExceptionHandler FExceptionHandler;
};
