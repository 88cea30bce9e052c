/* command_recorder: stands in for a system command (netsh.exe) in a throwaway wine
   prefix. Appends its command line, as UTF-8, one line per call, to the file that
   LANFINDER_RECORD names (or C:\recorded-commands.txt), and succeeds. */
#include <windows.h>

int main(void) {
    wchar_t Path[MAX_PATH] = L"C:\\recorded-commands.txt";
    GetEnvironmentVariableW(L"LANFINDER_RECORD", Path, MAX_PATH);
    const HANDLE File = CreateFileW(Path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (File == INVALID_HANDLE_VALUE)
        return 1;
    char Line[8192];
    int Length = WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, Line,
                                     (int)sizeof Line - 1, NULL, NULL);
    if (Length < 1)
        Length = 1;
    Line[Length - 1] = '\n';
    DWORD Written = 0;
    WriteFile(File, Line, (DWORD)Length, &Written, NULL);
    CloseHandle(File);
    return 0;
}
