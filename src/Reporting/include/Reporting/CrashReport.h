#pragma once
// The crash report: dialog 199 asks the user, the mail carries the log and the dump.
#include <string>
#include <vector>

#include "platform/Win32.h"

class CSmtpMailer;

// Dialog 199's procedure: centred on the primary screen; "Send Error Report" (202) ends it with
// 202, "Don't send" (200), Escape and the close box with 200.
INT_PTR CALLBACK ErrorReportDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// The name a report file goes under: the path's last part, ".log" turned into ".txt".
std::string ReportAttachmentName(const std::string& path);

// Addresses the mail from the sender name (blanks become "_") to the support mailbox and
// attaches the files that can be read, in order.
void PrepareCrashReport(CSmtpMailer& mailer, const std::vector<std::string>& files, const std::string& senderName);
