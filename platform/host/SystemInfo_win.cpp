#include "platform/host/SystemInfo.h"

#include <windows.h>

#include <vector>

namespace {

using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOEXW*);

// What the system says it is. GetVersionEx answers as the program's manifest lets it
// (at most 6.2 without one); RtlGetVersion tells the truth.
OSVERSIONINFOEXW SystemVersion() {
    OSVERSIONINFOEXW Info{};
    Info.dwOSVersionInfoSize = sizeof Info;
    if (HMODULE Ntdll = GetModuleHandleW(L"ntdll.dll")) {
        const auto Call = reinterpret_cast<TRtlGetVersion>(
            reinterpret_cast<void*>(GetProcAddress(Ntdll, "RtlGetVersion")));
        if (Call && Call(&Info) == 0)
            return Info;
    }
    Info = {};
    Info.dwOSVersionInfoSize = sizeof Info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&Info));
#pragma GCC diagnostic pop
    return Info;
}

QString RegistryProductName() {
    wchar_t Name[256] = {};
    DWORD Size = sizeof Name - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                     L"ProductName", RRF_RT_REG_SZ, nullptr, Name, &Size) != ERROR_SUCCESS)
        return QString();
    return QString::fromWCharArray(Name);
}

} // namespace

TSystemVersion CurrentSystemVersion() {
    const OSVERSIONINFOEXW Version = SystemVersion();
    SYSTEM_INFO Native{};
    GetNativeSystemInfo(&Native);
    QString Product = RegistryProductName();
    if (Product.isEmpty())
        Product = QStringLiteral("Windows");
    // Windows 11 still names itself "Windows 10" in the registry; its build tells.
    if (Version.dwMajorVersion == 10 && Version.dwBuildNumber >= 22000 &&
        Product.startsWith(QLatin1String("Windows 10")))
        Product.replace(8, 2, QStringLiteral("11"));
    return TSystemVersion{Product,
                          int(Version.dwMajorVersion),
                          int(Version.dwMinorVersion),
                          int(Version.dwBuildNumber),
                          int(Version.wServicePackMajor),
                          Native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64};
}

// Bytes in the busy blocks of every heap of the process: the C runtime's malloc and
// Qt's allocations take theirs from these. A block of the low-fragmentation front
// end shows as one busy block however much of it is handed out, so the count errs
// on the high side by at most those blocks' free slots.
quint64 HeapBytesInUse() {
    DWORD Count = GetProcessHeaps(0, nullptr);
    std::vector<HANDLE> Heaps(Count + 8);
    Count = GetProcessHeaps(DWORD(Heaps.size()), Heaps.data());
    if (Count > Heaps.size())
        return 0;
    quint64 Total = 0;
    for (DWORD i = 0; i < Count; ++i) {
        if (!HeapLock(Heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY Entry{};
        while (HeapWalk(Heaps[i], &Entry)) {
            if (Entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                Total += Entry.cbData;
        }
        HeapUnlock(Heaps[i]);
    }
    return Total;
}
