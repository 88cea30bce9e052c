#pragma once
// How the text of a log entry is formed: plain rules over plain values, shared by
// every log output and tested on their own.

#include "platform/base/Clock.h"
#include "platform/host/SystemInfo.h"

#include <QString>
#include <QStringView>

// Removes tags: from each "<" up to the first ">" after it. A "<" that no ">"
// follows stays, with the rest of the text. Entities stay as they are.
// "<BR>", "<HR>" and "<BR/>" (any case) become one blank: a value must never
// break the one-line-per-entry form of a log file.
QString StripHTML(QStringView Text);

// A value from outside (a name off the network) made fit for a log entry. Every
// character that would reach the file as a control byte becomes "?", so that
// viewing the log with cat or tail can't drive the terminal: C0 controls, DEL,
// C1 controls, and the printable characters the ANSI code page puts at
// 0x80-0x9F, which a terminal set to an 8-bit character set reads as C1
// controls (0x9B as ESC [). A value longer than Most characters keeps its first
// Most and ends in "...", so that a cut shows; the three dots are plain ASCII
// because the code page's own ellipsis is one of those bytes.
QString UntrustedLogValue(QStringView Text, qsizetype Most = 256);

// "%s (Version %d.%d, Build %d, %s)", or "%s Service Pack %d (Version %d.%d,
// Build %d, %s)" with a service pack installed; the edition is "64-bit Edition"
// or "32-bit Edition".
QString SystemInformationText(const TSystemVersion& Version);

// "Memory usage: 1023 Bytes", "Memory usage: 1.50 KB", ... up to TB.
QString MemoryUsageText(quint64 Bytes, const QString& DecimalPoint = QStringLiteral("."));

// "yyyy-mm-dd hh:nn:ss", hours 00 to 23; the hyphens and the blank are fixed,
// the two separators between hour, minute and second are TimeSeparator.
QString TimeStampText(const TLocalDateTime& At, QChar TimeSeparator = u':');

// The time separator a time format uses: the character right after its hour
// field ("H.mm.ss" gives "."). Quoted text is skipped; ":" where the hour is
// followed by a letter, a digit, a blank, a quote or nothing.
QChar TimeSeparatorOf(QStringView TimeFormat);
