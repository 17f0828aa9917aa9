// The Task Scheduler calls of Kestrum's platform layer (TaskSchedulerCom.cpp), run on Windows (or
// under Wine by scripts/windows-check.sh): each task XML the program builds (the golden files,
// given as arguments) is registered through ITaskFolder::RegisterTask, read back from the root
// folder and deleted again. Wine keeps tasks but runs none, so only the registration is checked.
#include <windows.h>

#include "utils/platform/TaskSchedulerCom.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using namespace kestrum::platform::taskcom;

namespace {

int failures = 0;

void Check(bool condition, const char* what, const TaskCall& call)
{
    std::printf("%s: %s", condition ? "ok" : "FAILED", what);
    if (!call.Succeeded())
        std::printf(" (%ls: %ls)", call.Step.c_str(), ResultText(call.Result).c_str());
    std::printf("\n");
    if (!condition)
        ++failures;
}

std::wstring ReadUtf8(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return text;
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The command as the XML writes it, to find in what the scheduler gives back.
std::wstring CommandOf(const std::wstring& xml)
{
    const std::size_t begin = xml.find(L"<Command>");
    const std::size_t end = xml.find(L"</Command>");
    return begin == std::wstring::npos || end == std::wstring::npos ? std::wstring() : xml.substr(begin + 9, end - begin - 9);
}

void RegisterReadDelete(const std::wstring& name, const std::wstring& xml, const std::wstring& account)
{
    const TaskCall registered = RegisterTask(name, xml, account);
    Check(registered.Succeeded(), "RegisterTask with TASK_CREATE_OR_UPDATE", registered);
    // The settings the schedule depends on come back as they were registered.
    for (const wchar_t* setting : {L"<StartWhenAvailable>true</StartWhenAvailable>", L"<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>",
                                   L"<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>", L"<ExecutionTimeLimit>PT12H</ExecutionTimeLimit>"}) {
        Check(registered.Xml.find(setting) != std::wstring::npos, "a setting is read back as registered", registered);
    }
    // Wine 8 writes the action back as an empty <Exec/> (and its triggers as stubs): the program's
    // path is checked where the scheduler gives it back, as Windows does.
    if (registered.Xml.find(L"<Command>") != std::wstring::npos)
        Check(registered.Xml.find(CommandOf(xml)) != std::wstring::npos, "the task read back names the program", registered);
    else
        std::printf("note: the scheduler gave back no <Command> (Wine writes <Exec/>); not checked\n");
    // Registering again replaces the task (the dialog's second save).
    const TaskCall again = RegisterTask(name, xml, account);
    Check(again.Succeeded(), "RegisterTask again replaces the task", again);
    const TaskCall read = ReadTask(name);
    Check(read.Succeeded() && read.Found, "the task is in the root folder", read);
    Check(read.Xml == registered.Xml, "reading it again gives the same task", read);
    const TaskCall deleted = DeleteTask(name);
    Check(deleted.Succeeded(), "DeleteTask", deleted);
    const TaskCall gone = ReadTask(name);
    Check(gone.Succeeded() && !gone.Found, "the task is gone after deleting", gone);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::wstring account = CurrentAccount();
    Check(!account.empty(), "the current account is known", TaskCall());
    std::printf("current account: %ls\n", account.c_str());
    for (int i = 1; i < argc; ++i) {
        std::wstring xml = ReadUtf8(argv[i]);
        Check(!xml.empty(), argv[i], TaskCall());
        std::printf("task XML %s\n", argv[i]);
        // A task of the current user runs as that user through S4U; the golden file names another.
        const bool s4u = xml.find(L"<LogonType>S4U</LogonType>") != std::wstring::npos;
        if (s4u)
            ReplaceAll(xml, L"OFFICE\\declarant", account);
        RegisterReadDelete(L"Kestrum scheduler test " + std::to_wstring(i), xml, s4u ? account : std::wstring());
    }
    // The scheduler reads the XML: a text that is none is refused, and nothing is left behind.
    const TaskCall broken = RegisterTask(L"Kestrum scheduler test broken", L"<Task version=\"1.2\"><Settings>", std::wstring());
    Check(!broken.Succeeded(), "a broken task XML is refused", TaskCall());
    std::printf("  refused at %ls: %ls\n", broken.Step.c_str(), ResultText(broken.Result).c_str());
    const TaskCall none = ReadTask(L"Kestrum scheduler test broken");
    Check(none.Succeeded() && !none.Found, "the refused task is not in the folder", none);
    const TaskCall missing = DeleteTask(L"Kestrum scheduler test none");
    Check(missing.Succeeded(), "deleting a task that is not there is no failure", missing);
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
