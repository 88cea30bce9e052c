/*
 * Decides from the command line whether the program shows help, its version or its window, and
 * builds the texts for each case. TNoDisplayGuard installs a message handler for as long as it
 * lives. That handler turns the fatal platform-plugin message into one line explaining the missing
 * display, then exits with status 1. It drops the platform plugins' non-fatal messages and passes
 * all other messages to the handler installed before it. The guard must be alive when the platform
 * plugin is loaded.
 */
#include "ProgramStart.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

// The first help or version flag wins; for example, "-V --help" gives ShowVersion. Unknown
// arguments are ignored.
TProgramAction ProgramActionOf(const QStringList& Arguments) {
    for (const QString& Argument : Arguments) {
        if (Argument == QLatin1String("--help") || Argument == QLatin1String("-h"))
            return TProgramAction::ShowHelp;
        if (Argument == QLatin1String("--version") || Argument == QLatin1String("-V"))
            return TProgramAction::ShowVersion;
    }
    return TProgramAction::ShowWindow;
}

QString ProgramHelpText(const QString& LogFolder) {
    return QStringLiteral(
               "Usage: lanfinder [-h | --help | -V | --version]\n"
               "Lists the Quillory 5 servers on the local network. Press Scan (Alt+S or F5):\n"
               "for 30 seconds every server that answers or announces itself is listed by\n"
               "name, address and port. Exit (Alt+X or Escape) ends the program.\n"
               "\n"
               "  -h, --help     show this help and exit\n"
               "  -V, --version  show the version and exit\n"
               "\n"
               "Activity logs: %1\n"
               "The command-line tool aloha speaks the same protocol: aloha --help.\n")
        .arg(LogFolder);
}

QString ProgramVersionText(const QString& Version) {
    return QStringLiteral("lanfinder %1\n").arg(Version);
}

// When both variables are set, the X display is the one named.
QString NoDisplayText(const QString& Display, const QString& WaylandDisplay) {
    QString Reason;
    if (Display.isEmpty() && WaylandDisplay.isEmpty())
        Reason = QStringLiteral("no display (DISPLAY and WAYLAND_DISPLAY are not set)");
    else if (!Display.isEmpty())
        Reason = QStringLiteral("display %1 can't be reached").arg(Display);
    else
        Reason = QStringLiteral("Wayland display %1 can't be reached").arg(WaylandDisplay);
    return QStringLiteral("lanfinder: %1; without a display, aloha find lists the servers "
                          "from the command line\n")
        .arg(Reason);
}

namespace {

QtMessageHandler PreviousHandler = nullptr;

void NoDisplayHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (Type == QtFatalMsg &&
        Message.contains(QLatin1String("platform plugin"), Qt::CaseInsensitive)) {
        const QString Text = NoDisplayText(qEnvironmentVariable("DISPLAY"),
                                           qEnvironmentVariable("WAYLAND_DISPLAY"));
        std::fputs(Text.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        // _Exit skips atexit handlers and static destructors, so the process ends right after the
        // line instead of aborting on the fatal message.
        std::_Exit(1);
    }
    // The platform plugins' own complaints would only repeat the line above in
    // several of their words.
    if (Type != QtFatalMsg && Context.category &&
        QByteArray(Context.category).startsWith("qt.qpa."))
        return;
    if (PreviousHandler)
        PreviousHandler(Type, Context, Message);
}

} // namespace

TNoDisplayGuard::TNoDisplayGuard() {
    // The replaced handler is kept so it can receive forwarded messages and be restored later. A
    // single global holds it, so only one guard may exist at a time.
    PreviousHandler = qInstallMessageHandler(NoDisplayHandler);
}

TNoDisplayGuard::~TNoDisplayGuard() {
    // Reinstalls the earlier handler, replacing any handler set while the guard lived.
    qInstallMessageHandler(PreviousHandler);
    PreviousHandler = nullptr;
}
