// After a crash: ask the user, and when they agree, mail the log and the dump. The process ends
// with code 1 either way.
#include "Reporting/CrashReport.h"

#include <sys/stat.h>

#include <algorithm>

#include "Reporting/ReportingServices.h"
#include "Reporting/ReportingConfig.h"
#include "SmtpMailer.h"
#include "Utils/Log.h"
#include "platform/Paths.h"

namespace {

const int kReportDialog = 199;
const int kSendButton = 202;
const int kDontSendButton = 200;
const uint64_t kLeastLogBytes = 1 << 20;

// The name's extension is ".log" (the one ReportAttachmentName renames).
bool IsLog(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && path.compare(dot, std::string::npos, ".log") == 0;
}

uint64_t FileSize(const std::string& path) {
    struct stat st;
    return stat(platform::MapPath(path).c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

}  // namespace

INT_PTR CALLBACK ErrorReportDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            RECT r = {};
            GetWindowRect(dialog, &r);
            const int x = int(GetSystemMetrics(SM_CXSCREEN) * 0.5 - (r.right - r.left) / 2);
            const int y = int(GetSystemMetrics(SM_CYSCREEN) * 0.5 - (r.bottom - r.top) / 2);
            SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kSendButton: EndDialog(dialog, kSendButton); return TRUE;
                case kDontSendButton:
                case IDCANCEL: EndDialog(dialog, kDontSendButton); return TRUE;
                default: return FALSE;
            }
        case WM_CLOSE: EndDialog(dialog, kDontSendButton); return TRUE;
        default: return FALSE;
    }
}

std::string ReportAttachmentName(const std::string& path) {
    const size_t slash = path.rfind('\\');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0) name.replace(dot, 4, ".txt");
    return name;
}

void PrepareCrashReport(CSmtpMailer& mailer, const std::vector<std::string>& files, const std::string& senderName) {
    std::string sender = senderName;
    std::replace(sender.begin(), sender.end(), ' ', '_');
    mailer.AddRecipient(kSupportMailbox);
    mailer.SetFrom(sender + "@" + kMailDomain, sender);
    mailer.SetSubject("Crash report data");
    // A log too large to go in time goes from its end, which holds the crash: with what is left
    // once the other files are counted, and never less than its last kLeastLogBytes.
    uint64_t others = 0;
    for (const std::string& path : files)
        if (!IsLog(path)) others += FileSize(path);
    const uint64_t logBytes = std::max(kLeastLogBytes, others < CSmtpMailer::kSendableBytes
                                                           ? CSmtpMailer::kSendableBytes - others
                                                           : uint64_t(0));
    for (const std::string& path : files) {
        const bool log = IsLog(path);
        mailer.AttachFile(path, ReportAttachmentName(path), log ? logBytes : UINT64_MAX);
        const auto& attached = mailer.Attachments();
        if (log && !attached.empty() && attached.back().bytes.size() < attached.back().fileSize)
            mailer.AddNote(FormatString("The log was cut to its last %zu of %llu bytes so that the report "
                                        "could go within its time.",
                                        attached.back().bytes.size(),
                                        static_cast<unsigned long long>(attached.back().fileSize)));
    }
}

void SendCrashReport(const std::vector<std::string>& files) {
    // Without a yes from the user nothing leaves the machine: a dialog nobody can answer is "Don't send".
    const INT_PTR answer =
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kReportDialog), nullptr, ErrorReportDlgProc, 0);
    if (answer == kSendButton) {
        if (CrashReportingHook hook = ReportHook) hook();
        CSmtpMailer mailer;
        PrepareCrashReport(mailer, files, GetCrashReporterName());
        const MailServer server = GetMailServer();
        mailer.Send(server.host, server.port);
    }
    ExitProcess(1);
}
