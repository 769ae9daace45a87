#include "shell/Autostart.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "kernel/Process.h"
#include "platform/Paths.h"
#include "platform/win32/Kernel.h"

namespace platform::shell {
namespace {

std::string AutostartFolder() {
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return std::string(config) + "/autostart";
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.config/autostart";
}

// The entry's file name: the value's name, with nothing that could leave the folder.
std::string EntryFileName(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        out += plain ? c : '_';
    }
    if (out.empty() || out[0] == '.') out.insert(0, "run");
    return out + ".desktop";
}

// A Windows command line's arguments: quotes group, backslashes before a quote escape it.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
            if (line[i] == '"') quoted = !quoted;
            else arg += line[i];
        }
        args.push_back(arg);
    }
    return args;
}

// A string value of the entry: a backslash doubled, a tab as "\t" (the file holds no control
// character). A line break has no place in a key's line: callers refuse or replace it.
std::string StringValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') {
            out += "\\t";
            continue;
        }
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// One argument of the Exec key: quoted, with the characters the desktop entry format reserves
// escaped, so a path with blanks or quotes stays one argument, and '%' doubled (a field code
// otherwise); then escaped as every string value is.
std::string ExecArgument(const std::string& arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return StringValue(quoted);
}

// Why an argument cannot stand in the entry (a UTF-8 text of lines); null when it can.
const char* RefusalOf(const std::string& arg) {
    if (arg.find_first_of("\r\n") != std::string::npos) return "its command holds a line break";
    if (!g_utf8_validate(arg.data(), gssize(arg.size()), nullptr)) return "its command is not UTF-8";
    return nullptr;
}

// Why the last write of each entry (by file name) was refused, for the programs that ask.
struct Refusals {
    std::mutex lock;
    std::map<std::string, std::string> byEntry;
};

Refusals& GetRefusals() {
    static Refusals* refusals = new Refusals;
    return *refusals;
}

void RecordRefusal(const std::string& entry, const char* reason) {
    Refusals& r = GetRefusals();
    std::lock_guard<std::mutex> g(r.lock);
    if (reason) r.byEntry[entry] = reason;
    else r.byEntry.erase(entry);
}

// The desktop looks for the Exec key's program before it expands "%%": a program whose path
// holds a '%' is started through the shell, which is found, and which gets the path expanded.
std::vector<std::string> StartedThroughShell(std::vector<std::string> args) {
    if (args[0].find('%') == std::string::npos) return args;
    args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\""});
    return args;
}

// The command's arguments, its program as a POSIX path. A Windows path cannot name every file (a
// '\\' or '"' in a POSIX name does not come back from it): a command that starts this very
// program names its real file.
std::vector<std::string> CommandArguments(const std::string& command) {
    char own[4096];
    const DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
    if (length > 0 && length < sizeof own) {
        const std::string path(own, length);
        for (const std::string& program : {"\"" + path + "\"", path}) {
            if (command.compare(0, program.size(), program) != 0) continue;
            const std::string rest = command.substr(program.size());
            if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t') continue;
            std::vector<std::string> args = SplitCommandLine(rest);
            args.insert(args.begin(), kernel::ProgramFile());
            return args;
        }
    }
    std::vector<std::string> args = SplitCommandLine(command);
    if (!args.empty()) args[0] = MapPath(args[0]);
    return args;
}

}  // namespace

void MirrorRunValue(const std::string& name, const std::string& command) {
    const std::string folder = AutostartFolder();
    const std::string entry = EntryFileName(name);
    const std::string path = folder + "/" + entry;
    const std::vector<std::string> args = CommandArguments(command);
    RecordRefusal(entry, nullptr);
    if (args.empty()) {
        unlink(path.c_str());
        return;
    }
    for (const std::string& arg : args)
        if (const char* reason = RefusalOf(arg)) {
            // Changing the path would name another file; an entry of an earlier command goes too.
            fprintf(stderr, "autostart: \"%s\" not written: %s\n", name.c_str(), reason);
            RecordRefusal(entry, reason);
            unlink(path.c_str());
            return;
        }
    std::string exec;
    for (const std::string& arg : StartedThroughShell(args)) exec += (exec.empty() ? "" : " ") + ExecArgument(arg);
    if (!MakeFolders(folder, 0700)) return;
    const std::string temporary = path + ".new";
    FILE* file = fopen(temporary.c_str(), "w");
    if (!file) return;
    std::string title = name;
    for (char& c : title)
        if (c == '\n' || c == '\r') c = ' ';
    fprintf(file, "[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nX-GNOME-Autostart-enabled=true\n",
            StringValue(title).c_str(), exec.c_str());
    const bool written = fclose(file) == 0;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace platform::shell

namespace platform {

bool AutostartEntryInPlace(const std::string& runValueName, std::string* refusal) {
    const std::string file = shell::EntryFileName(runValueName);
    if (refusal) {
        shell::Refusals& r = shell::GetRefusals();
        std::lock_guard<std::mutex> g(r.lock);
        const auto it = r.byEntry.find(file);
        *refusal = it == r.byEntry.end() ? std::string() : it->second;
    }
    return access((shell::AutostartFolder() + "/" + file).c_str(), F_OK) == 0;
}

}  // namespace platform
