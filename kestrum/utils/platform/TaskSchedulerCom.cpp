/*
 * Registers, reads back and deletes tasks in the root folder of this computer's Task Scheduler
 * through COM. The three task calls take the same path: they enter COM for the calling thread,
 * connect through OpenRoot, then work on the folder it opened. A failing HRESULT comes back in a
 * TaskCall together with the name of the step that gave it, and ResultText turns such a code into
 * readable text. Small owner classes free the interfaces, strings and variants on early returns
 * too, which makes the order of the local variables matter.
 */
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>
#include <oleauto.h>
#include <taskschd.h>

#include "utils/platform/TaskSchedulerCom.h"

#include <cstdio>

namespace kestrum::platform::taskcom {

namespace {

// COM for the call's thread; a thread that has it already in another model keeps it.
class ComScope {
public:
    ComScope()
        : Result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))
    {
        // The scheduler's calls need impersonation; a process that set its security already keeps it.
        CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, 0,
                             nullptr);
    }
    ~ComScope()
    {
        // S_FALSE, COM already set up in this model, is a success and needs its own
        // CoUninitialize. RPC_E_CHANGED_MODE is a failure code, so the setup made by others on
        // this thread is left alone.
        if (SUCCEEDED(Result_))
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

    // A thread already in another COM model can still make the calls, so that one failure is
    // reported as S_OK.
    HRESULT Result() const { return Result_ == RPC_E_CHANGED_MODE ? S_OK : Result_; }

private:
    HRESULT Result_;
};

// An interface pointer released on every way out.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef()
    {
        if (Pointer_ != nullptr)
            Pointer_->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface* operator->() const { return Pointer_; }
    // For an empty ComRef only: the callee overwrites the pointer, and one already held would not
    // be released.
    Interface** Out() { return &Pointer_; }
    void** OutVoid() { return reinterpret_cast<void**>(&Pointer_); }

private:
    Interface* Pointer_ = nullptr;
};

// Owns a BSTR, which carries its length in front of the characters; a plain wchar_t pointer cannot
// stand in for it, hence the copy by SysAllocStringLen.
class Bstr {
public:
    explicit Bstr(const std::wstring& Text)
        : Value_(SysAllocStringLen(Text.data(), static_cast<UINT>(Text.size())))
    {
    }
    Bstr() = default;
    ~Bstr() { SysFreeString(Value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR Get() const { return Value_; }
    BSTR* Out() { return &Value_; }
    // A null BSTR is a valid empty string, so it gives an empty text.
    std::wstring Text() const { return Value_ != nullptr ? std::wstring(Value_, SysStringLen(Value_)) : std::wstring(); }

private:
    BSTR Value_ = nullptr;
};

// A VARIANT cleared on every way out: empty, or a string.
class Variant {
public:
    Variant() { VariantInit(&Value_); }
    explicit Variant(const std::wstring& Text)
        : Variant()
    {
        // The type tag makes VariantClear in the destructor free the string.
        Value_.vt = VT_BSTR;
        Value_.bstrVal = SysAllocStringLen(Text.data(), static_cast<UINT>(Text.size()));
    }
    ~Variant() { VariantClear(&Value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    const VARIANT& Get() const { return Value_; }

private:
    VARIANT Value_;
};

TaskCall Failed(const wchar_t* Step, HRESULT Result)
{
    TaskCall call;
    call.Step = Step;
    call.Result = Result;
    return call;
}

// The root folder of the connected scheduler of this computer.
HRESULT OpenRoot(ComRef<ITaskService>& Service, ComRef<ITaskFolder>& Root, const wchar_t*& Step)
{
    // Step is set before each call, so that on failure it names the call that failed.
    Step = L"CoCreateInstance(TaskScheduler)";
    HRESULT result = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService, Service.OutVoid());
    if (FAILED(result))
        return result;
    const Variant none;
    Step = L"ITaskService::Connect";
    // Four empty variants mean the local computer and the identity of the caller.
    result = Service->Connect(none.Get(), none.Get(), none.Get(), none.Get());
    if (FAILED(result))
        return result;
    const Bstr root(L"\\");
    Step = L"ITaskService::GetFolder";
    return Service->GetFolder(root.Get(), Root.Out());
}

// The scheduler reports an absent task or folder as a Win32 error wrapped in an HRESULT: error 2
// arrives as 0x80070002, error 3 as 0x80070003.
bool IsMissing(HRESULT Result)
{
    return Result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || Result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// An absent task is an answer, not a failure: the result then carries no error step, and Found is
// not set.
TaskCall ReadFrom(ITaskFolder* Root, const std::wstring& Name)
{
    ComRef<IRegisteredTask> task;
    const Bstr name(Name);
    HRESULT result = Root->GetTask(name.Get(), task.Out());
    if (IsMissing(result))
        return {};
    if (FAILED(result))
        return Failed(L"ITaskFolder::GetTask", result);
    Bstr xml;
    result = task->get_Xml(xml.Out());
    if (FAILED(result))
        return Failed(L"IRegisteredTask::get_Xml", result);
    TaskCall call;
    call.Found = true;
    call.Xml = xml.Text();
    return call;
}

}  // namespace

TaskCall RegisterTask(const std::wstring& Name, const std::wstring& Xml, const std::wstring& Account)
{
    // Declared first and so destroyed last: the interfaces below must be released before
    // CoUninitialize runs.
    const ComScope com;
    if (FAILED(com.Result()))
        return Failed(L"CoInitializeEx", com.Result());
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> root;
    const wchar_t* step = L"";
    HRESULT result = OpenRoot(service, root, step);
    if (FAILED(result))
        return Failed(step, result);
    const Bstr name(Name);
    const Bstr xml(Xml);
    // No password goes with the task: the system account needs none, S4U keeps none.
    const Variant user(Account.empty() ? std::wstring(L"SYSTEM") : Account);
    const Variant none;
    ComRef<IRegisteredTask> task;
    result = root->RegisterTask(name.Get(), xml.Get(), TASK_CREATE_OR_UPDATE, user.Get(), none.Get(),
                                Account.empty() ? TASK_LOGON_SERVICE_ACCOUNT : TASK_LOGON_S4U, none.Get(), task.Out());
    if (FAILED(result))
        return Failed(L"ITaskFolder::RegisterTask", result);
    // The XML returned is what the scheduler now holds, not the text passed in. The raw pointer is
    // only lent; root still owns it.
    TaskCall call = ReadFrom(root.operator->(), Name);
    // ReadFrom treats an absent task as normal, but right after registering it is an error, so it
    // is turned into one here.
    if (call.Succeeded() && !call.Found)
        return Failed(L"ITaskFolder::GetTask", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    return call;
}

TaskCall ReadTask(const std::wstring& Name)
{
    const ComScope com;
    if (FAILED(com.Result()))
        return Failed(L"CoInitializeEx", com.Result());
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> root;
    const wchar_t* step = L"";
    const HRESULT result = OpenRoot(service, root, step);
    if (FAILED(result))
        return Failed(step, result);
    return ReadFrom(root.operator->(), Name);
}

TaskCall DeleteTask(const std::wstring& Name)
{
    const ComScope com;
    if (FAILED(com.Result()))
        return Failed(L"CoInitializeEx", com.Result());
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> root;
    const wchar_t* step = L"";
    HRESULT result = OpenRoot(service, root, step);
    if (FAILED(result))
        return Failed(step, result);
    const Bstr name(Name);
    result = root->DeleteTask(name.Get(), 0);
    // A task that is already gone counts as deleted, so removing it twice succeeds both times.
    if (FAILED(result) && !IsMissing(result))
        return Failed(L"ITaskFolder::DeleteTask", result);
    return {};
}

std::wstring CurrentAccount()
{
    wchar_t name[512];
    // Counted in characters, not bytes: 512 going in, and on success the length of the name
    // without its zero.
    ULONG size = sizeof(name) / sizeof(name[0]);
    if (!GetUserNameExW(NameSamCompatible, name, &size))
        return std::wstring();
    return std::wstring(name, size);
}

std::wstring ResultText(long Result)
{
    wchar_t number[16];
    // The cast shows a negative code as its usual eight digits: -2147024891 becomes 0x80070005.
    // With the prefix and the zero that takes 11 of the 16 elements.
    std::swprintf(number, sizeof(number) / sizeof(number[0]), L"0x%08lX", static_cast<unsigned long>(Result));
    std::wstring text = number;
    wchar_t* message = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in message, hence
    // the cast of a pointer to a pointer. IGNORE_INSERTS leaves placeholders such as %1 as they
    // are, since no arguments are given.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(Result), 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    if (length > 0 && message != nullptr) {
        std::wstring system(message, length);
        // System messages usually end with a line break, which would split the text where it is
        // shown.
        while (!system.empty() && (system.back() == L'\n' || system.back() == L'\r' || system.back() == L' '))
            system.pop_back();
        text += L": " + system;
    }
    // The buffer comes from LocalAlloc; when no message was found the pointer is still null, which
    // LocalFree accepts, and the number alone is returned.
    LocalFree(message);
    return text;
}

}  // namespace kestrum::platform::taskcom
