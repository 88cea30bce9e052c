#pragma once
// The short report a crash leaves before the process ends: a fatal signal, or on
// Windows a structured exception that no handler takes, or abort(). The handler may
// only copy bytes, so the texts it writes are prepared beforehand. One
// implementation per system.

#include <QByteArray>
#include <cstddef>
#include <ctime>

namespace FatalReport {

// The file the report is appended to, its folder (made when missing), and the lines
// written after the handler's own (program, version, system); all copied, so the
// handler reads no Qt data.
void SetReport(const QByteArray& FileName, const QByteArray& Folder, const QByteArray& Details);
void InstallHandlers();
void RemoveHandlers();

// "2026-12-11T11:50:02Z" into Buffer without a terminator, safe inside a crash
// handler; returns the number of characters (20), or 0 when Size is too small.
std::size_t FormatUtcTime(std::time_t Seconds, char* Buffer, std::size_t Size);

} // namespace FatalReport
