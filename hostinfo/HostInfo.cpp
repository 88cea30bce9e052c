/*
 * Answers questions about the local machine through the platform layer. The local address comes
 * from a throwaway watcher with its history off, folders from the shell folder lookup, and the
 * version text from a version record. A process-wide override for the common documents folder is
 * checked before the system is asked.
 */
#include "HostInfo.h"

#include "platform/host/IPWatch.h"
#include "platform/host/ShellFolder.h"
#include "platform/host/VersionInfo.h"

#include <exception>

QString GetLocalIPAddress() {
    TIPWatch Watch;
    Watch.SetHistoryEnabled(false);
    return Watch.LocalIP();
}

QString GetSpecialFolder(int Folder) {
    QString Path;
    if (!ShellFolderPath(Folder, Path))
        return QString();
    return Path;
}

namespace {
// A function-local static, so the override lasts for the process and starts empty, which means no
// override.
QString& DocumentsFolderOverride() {
    static QString Folder;
    return Folder;
}
} // namespace

QString GetCommonDocumentsFolder() {
    if (!DocumentsFolderOverride().isEmpty())
        return DocumentsFolderOverride();
    return GetSpecialFolder(CSIDL_COMMON_DOCUMENTS);
}

void OverrideCommonDocumentsFolder(const QString& Folder) {
    DocumentsFolderOverride() = Folder;
}

QString GetFileVersionText(const QString& FileName) {
    try {
        TVersionInfo Info;
        Info.SetFilePath(FileName);
        return QStringLiteral("%1.%2.%3")
            .arg(Info.MajorVersion())
            .arg(Info.MinorVersion())
            .arg(Info.Release());
    } catch (const std::exception&) {
        // Out of memory while reading a file: still a version text, as for an unreadable file.
        return QStringLiteral("0.0.0");
    }
}
