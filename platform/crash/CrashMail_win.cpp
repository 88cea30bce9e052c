/*
 * Hands a report to the user's mail client through Simple MAPI. MailReport loads MAPI32.DLL for
 * the length of one call, and SendThroughMapi uses the wide-character MAPISendMailW when the
 * library exports it, otherwise the ANSI MAPISendMail with text in the local 8-bit encoding. Both
 * paths build a single-recipient message whose structures point into strings held in local
 * variables until the call returns. The MAPI result is then mapped to success, with the user's own
 * cancel counted as success, or to a message for the user.
 */
#include "platform/crash/CrashMail.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <mapi.h>

#include <vector>

// Simple MAPI, the system's mail client interface. The wide-character form of its
// structures as the system documents them; the compiler's headers carry only the
// ANSI ones.
namespace {

// Passed to the system as raw memory, so the field order and types must stay exactly as they are.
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

// The values of the Simple MAPI constants that this file uses, under local names.
constexpr ULONG MapiTo = 1;
constexpr FLONG MapiLogonUI = 0x1;
constexpr FLONG MapiDialog = 0x8;
constexpr ULONG SuccessSuccess = 0;
constexpr ULONG UserAbort = 1;

// Returns a writable pointer into Text's own buffer, valid only while Text lives and is not
// resized or reassigned.
PWSTR Wide(std::wstring& Text) {
    return Text.data();
}

ULONG SendThroughMapi(HMODULE Library, const QString& Recipient, const QString& Subject,
                      const QStringList& Attachments);

} // namespace

// The user's mail client opens a new message, addressed and with the files
// attached, and the user sends it.
// The user's mail client opens a new message, addressed and with the files
// attached, and the user sends it.
bool MailReport(const QString& Recipient, const QString& Subject, const QStringList& Attachments,
                QString& Error) {
    // Loaded afresh for each report and freed right after the call, so nothing stays loaded
    // between reports.
    HMODULE Library = LoadLibraryW(L"MAPI32.DLL");
    if (!Library) {
        Error = QStringLiteral("No mail client is set up on this computer.");
        return false;
    }
    const ULONG Result = SendThroughMapi(Library, Recipient, Subject, Attachments);
    FreeLibrary(Library);
    // UserAbort means the user closed the new message without sending; that is their choice, not
    // an error to report.
    if (Result == SuccessSuccess || Result == UserAbort)
        return true;
    // ULONG(-1) comes from SendThroughMapi when the library has neither entry point.
    Error = Result == ULONG(-1)
                ? QStringLiteral("No mail client is set up on this computer.")
                : QStringLiteral("The mail client could not take the report (MAPI error %1).")
                      .arg(Result);
    return false;
}

namespace {

// The wide form where the system has it (Windows 8 on); the ANSI form, in the
// ANSI code page, before that. ULONG(-1) when neither is there.
ULONG SendThroughMapi(HMODULE Library, const QString& Recipient, const QString& Subject,
                      const QStringList& Attachments) {
    // Logon UI and a dialog: the client may ask the user to sign in, and it shows the message for
    // editing instead of sending it silently.
    const FLONG Flags = MapiLogonUI | MapiDialog;
    if (const auto SendW = reinterpret_cast<TMAPISendMailW>(
            reinterpret_cast<void*>(GetProcAddress(Library, "MAPISendMailW")))) {
        std::wstring SubjectText = Subject.toStdWString();
        // The "SMTP:" prefix gives the recipient as a plain mail address rather than a name for
        // the client to look up.
        std::wstring Address = (QStringLiteral("SMTP:") + Recipient).toStdWString();
        std::wstring Name = Recipient.toStdWString();
        TMapiRecipDescW To{0, MapiTo, Wide(Name), Wide(Address), 0, nullptr};
        // Both string vectors are filled before any pointer into them is taken, because growing a
        // vector can move its strings and leave earlier pointers dangling.
        std::vector<std::wstring> Paths, Names;
        for (const QString& File : Attachments) {
            Paths.push_back(QDir::toNativeSeparators(File).toStdWString());
            Names.push_back(QFileInfo(File).fileName().toStdWString());
        }
        std::vector<TMapiFileDescW> Files;
        for (std::size_t i = 0; i < Paths.size(); ++i)
            Files.push_back({0, 0, ULONG(-1), Wide(Paths[i]), Wide(Names[i]), nullptr});
        // Value-initialised, so every field not set below is zero or null: no originator, no note
        // text and no flags.
        TMapiMessageW Message{};
        Message.lpszSubject = Wide(SubjectText);
        Message.nRecipCount = 1;
        Message.lpRecips = &To;
        Message.nFileCount = ULONG(Files.size());
        // With no attachments the file list is passed as null, together with a count of zero.
        Message.lpFiles = Files.empty() ? nullptr : Files.data();
        return SendW(0, 0, &Message, Flags, 0);
    }
    const auto SendA = reinterpret_cast<LPMAPISENDMAIL>(
        reinterpret_cast<void*>(GetProcAddress(Library, "MAPISendMail")));
    // Neither form is exported, which MailReport reports as no mail client being set up.
    if (!SendA)
        return ULONG(-1);
    QByteArray SubjectText = Subject.toLocal8Bit();
    QByteArray Address = (QStringLiteral("SMTP:") + Recipient).toLocal8Bit();
    QByteArray Name = Recipient.toLocal8Bit();
    MapiRecipDesc To{0, MapiTo, Name.data(), Address.data(), 0, nullptr};
    // The ANSI path follows the same order as the wide one: strings first, pointers after.
    std::vector<QByteArray> Paths, Names;
    for (const QString& File : Attachments) {
        Paths.push_back(QDir::toNativeSeparators(File).toLocal8Bit());
        Names.push_back(QFileInfo(File).fileName().toLocal8Bit());
    }
    std::vector<MapiFileDesc> Files;
    for (std::size_t i = 0; i < Paths.size(); ++i)
        Files.push_back({0, 0, ULONG(-1), Paths[i].data(), Names[i].data(), nullptr});
    MapiMessage Message{};
    Message.lpszSubject = SubjectText.data();
    Message.nRecipCount = 1;
    Message.lpRecips = &To;
    Message.nFileCount = ULONG(Files.size());
    Message.lpFiles = Files.empty() ? nullptr : Files.data();
    return SendA(0, 0, &Message, Flags, 0);
}

} // namespace
