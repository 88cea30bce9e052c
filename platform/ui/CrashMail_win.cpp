/*
 * Opens a new message in the user's mail client through Simple MAPI, loaded at run time from
 * MAPI32.DLL. MailReport turns the subject, recipient and attachment paths into wide strings and
 * points the wide MAPI structures at them. It then calls MAPISendMailW with the dialog flag, so
 * the user sees the message and sends it. Error is set and false returned when the library or the
 * function is missing, or when MAPI reports a failure. A cancel by the user counts as success.
 */
#include "CrashMail.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <vector>

// Simple MAPI, the system's mail client interface. The wide-character form of its
// structures as the system documents them; the compiler's headers carry only the
// ANSI ones.
namespace {

struct TMapiRecipDescW {
    ULONG ulReserved;
    ULONG ulRecipClass;
    PWSTR lpszName;
    PWSTR lpszAddress;
    ULONG ulEIDSize;
    PVOID lpEntryID;
};

struct TMapiFileDescW {
    ULONG ulReserved;
    ULONG flFlags;
    ULONG nPosition;
    PWSTR lpszPathName;
    PWSTR lpszFileName;
    PVOID lpFileType;
};

struct TMapiMessageW {
    ULONG ulReserved;
    PWSTR lpszSubject;
    PWSTR lpszNoteText;
    PWSTR lpszMessageType;
    PWSTR lpszDateReceived;
    PWSTR lpszConversationID;
    FLONG flFlags;
    TMapiRecipDescW* lpOriginator;
    ULONG nRecipCount;
    TMapiRecipDescW* lpRecips;
    ULONG nFileCount;
    TMapiFileDescW* lpFiles;
};

using TMAPISendMailW = ULONG(WINAPI*)(ULONG_PTR Session, ULONG_PTR UIParam,
                                      TMapiMessageW* Message, FLONG Flags, ULONG Reserved);

constexpr ULONG MapiTo = 1;
constexpr FLONG MapiLogonUI = 0x1;
constexpr FLONG MapiDialog = 0x8;
constexpr ULONG SuccessSuccess = 0;
constexpr ULONG UserAbort = 1;

// Points into Text's own buffer: valid only while Text lives and is not resized, so every string
// passed here must stay alive until Send returns.
PWSTR Wide(std::wstring& Text) {
    return Text.data();
}

} // namespace

// The user's mail client opens a new message, addressed and with the files
// attached, and the user sends it.
bool MailReport(const QString& Recipient, const QString& Subject, const QStringList& Attachments,
                QString& Error) {
    HMODULE Library = LoadLibraryW(L"MAPI32.DLL");
    const auto Send = Library ? reinterpret_cast<TMAPISendMailW>(
                                    reinterpret_cast<void*>(GetProcAddress(Library, "MAPISendMailW")))
                              : nullptr;
    if (!Send) {
        if (Library)
            FreeLibrary(Library);
        Error = QStringLiteral("No mail client is set up on this computer.");
        return false;
    }

    std::wstring SubjectText = Subject.toStdWString();
    // The SMTP: prefix gives MAPI the address type along with the address.
    std::wstring Address = (QStringLiteral("SMTP:") + Recipient).toStdWString();
    std::wstring Name = Recipient.toStdWString();
    TMapiRecipDescW To{0, MapiTo, Wide(Name), Wide(Address), 0, nullptr};

    // Both vectors are filled completely before any pointer into them is taken: a later push_back
    // could move the strings and leave earlier pointers dangling.
    std::vector<std::wstring> Paths, Names;
    for (const QString& File : Attachments) {
        Paths.push_back(QDir::toNativeSeparators(File).toStdWString());
        Names.push_back(QFileInfo(File).fileName().toStdWString());
    }
    std::vector<TMapiFileDescW> Files;
    for (std::size_t i = 0; i < Paths.size(); ++i)
        Files.push_back({0, 0, ULONG(-1), Wide(Paths[i]), Wide(Names[i]), nullptr});

    TMapiMessageW Message{};
    Message.lpszSubject = Wide(SubjectText);
    Message.nRecipCount = 1;
    Message.lpRecips = &To;
    Message.nFileCount = ULONG(Files.size());
    // With no files, MAPI gets a null pointer rather than an empty vector's data.
    Message.lpFiles = Files.empty() ? nullptr : Files.data();

    // Blocks until the user sends or cancels; MapiLogonUI lets the client ask for a logon first.
    const ULONG Result = Send(0, 0, &Message, MapiLogonUI | MapiDialog, 0);
    FreeLibrary(Library);
    // A cancel counts as success: the user saw the message, so no error is shown.
    if (Result == SuccessSuccess || Result == UserAbort)
        return true;
    Error = QStringLiteral("The mail client could not take the report (MAPI error %1).").arg(Result);
    return false;
}
