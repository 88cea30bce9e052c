/*
 * Asks the shell for a special folder's path, passing FALSE so nothing is created.
 */
#include "platform/host/ShellFolder.h"

#include <windows.h>

#include <shlobj.h>

bool ShellFolderPath(int Folder, QString& Path) {
    wchar_t Buffer[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, Buffer, Folder, FALSE))
        return false;
    Path = QString::fromWCharArray(Buffer);
    return true;
}
