#pragma once

// The Task Scheduler 2.0 calls through COM (ITaskService, the root task folder), in plain wide
// strings and without Qt, so that they can be built and tested on their own under Wine
// (TaskSchedulerWindows.cpp wraps them). Each call initialises COM on its thread for itself.

#include <string>

namespace kestrum::platform::taskcom {

struct TaskCall {
    long Result = 0;     // the HRESULT of the step that failed, or S_OK
    std::wstring Step;   // which step failed ("Connect", "RegisterTask", …); empty on success
    std::wstring Xml;    // the task as the scheduler holds it (register, read)
    bool Found = false;  // read: the task exists

    bool Succeeded() const { return Step.empty(); }
};

// Registers (creates or replaces) the task Name in the root folder from its XML, then reads it back.
// Account empty: the system account; otherwise that user through S4U (no password).
TaskCall RegisterTask(const std::wstring& Name, const std::wstring& Xml, const std::wstring& Account);
// Reads the task back; a missing task is no failure (Found false).
TaskCall ReadTask(const std::wstring& Name);
// Deletes the task; a missing task is no failure.
TaskCall DeleteTask(const std::wstring& Name);

// "DOMAIN\user" of the process; empty when it cannot be had.
std::wstring CurrentAccount();
// The system's text for an HRESULT with its number: "0x80070005: Access is denied.".
std::wstring ResultText(long Result);

}  // namespace kestrum::platform::taskcom
