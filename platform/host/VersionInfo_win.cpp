/*
 * Uses the running module's own path when no path is set, then loads that file's version resource
 * and copies the four 16-bit parts of its fixed file version. The fields are cleared first, so any
 * failed step leaves 0.0.0.0.
 */
#include "platform/host/VersionInfo.h"

#include <windows.h>

#include <memory>

// The fixed part (VS_FIXEDFILEINFO) of the file's version resource; its texts
// ("FileVersion" and the like) are not consulted.

void TVersionInfo::Read() {
    FMajorVersion = FMinorVersion = FRelease = FBuild = 0;
    std::wstring Path;
    if (FFilePath.isEmpty()) {
        // Long paths are possible; grow until the name fits.
        for (DWORD Size = MAX_PATH; Size <= 32768; Size *= 2) {
            Path.assign(Size, L'\0');
            const DWORD Length = GetModuleFileNameW(nullptr, Path.data(), Size);
            if (Length == 0)
                return;
            // A length equal to Size means the name was cut short, so the next round doubles the
            // buffer.
            if (Length < Size) {
                Path.resize(Length);
                break;
            }
        }
    } else {
        Path = FFilePath.toStdWString();
    }
    DWORD Handle = 0;
    const DWORD Size = GetFileVersionInfoSizeW(Path.c_str(), &Handle);
    if (Size == 0)
        return;
    const auto Data = std::make_unique<char[]>(Size);
    if (!GetFileVersionInfoW(Path.c_str(), 0, Size, Data.get()))
        return;
    void* Fixed = nullptr;
    UINT FixedSize = 0;
    if (!VerQueryValueW(Data.get(), L"\\", &Fixed, &FixedSize) || !Fixed ||
        FixedSize < sizeof(VS_FIXEDFILEINFO))
        return;
    const auto* Info = static_cast<const VS_FIXEDFILEINFO*>(Fixed);
    if (Info->dwSignature != VS_FFI_SIGNATURE)
        return;
    // dwFileVersionMS holds major and minor, dwFileVersionLS release and build: 0x00020005 gives 2
    // and 5.
    FMajorVersion = HIWORD(Info->dwFileVersionMS);
    FMinorVersion = LOWORD(Info->dwFileVersionMS);
    FRelease = HIWORD(Info->dwFileVersionLS);
    FBuild = LOWORD(Info->dwFileVersionLS);
}
