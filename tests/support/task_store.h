// Test support for the Task Scheduler: references released at the end of a scope, BSTRs made from text,
// and a stored task's first exec action read back through the service.
#pragma once

#include <string>

#include "taskschd.h"
#include "windows.h"

namespace tavrin::test {

template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

struct Text {
  BSTR s;
  explicit Text(const std::wstring& t) : s(SysAllocString(t.c_str())) {}
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { SysFreeString(s); }
  operator BSTR() const { return s; }
};

inline VARIANT EmptyVariant() {
  VARIANT v;
  VariantInit(&v);
  return v;
}

// A connected service, or false.
inline bool ConnectTaskService(Ref<ITaskService>& service) {
  return SUCCEEDED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_ALL, IID_ITaskService,
                                    reinterpret_cast<void**>(&service))) &&
         SUCCEEDED(service->Connect(EmptyVariant(), EmptyVariant(), EmptyVariant(), EmptyVariant()));
}

// The first action of the task `task` (a path from the root) as an exec action; false when there is none.
inline bool StoredExecAction(const std::wstring& task, std::wstring* path, std::wstring* arguments = nullptr) {
  Ref<ITaskService> service;
  Ref<ITaskFolder> root;
  Ref<IRegisteredTask> registered;
  Ref<ITaskDefinition> definition;
  Ref<IActionCollection> actions;
  Ref<IAction> action;
  Ref<IExecAction> exec;
  if (!ConnectTaskService(service) || FAILED(service->GetFolder(Text(L"\\"), &root)) ||
      FAILED(root->GetTask(Text(task), &registered)) || FAILED(registered->get_Definition(&definition)) ||
      FAILED(definition->get_Actions(&actions)) || FAILED(actions->get_Item(1, &action)) ||
      FAILED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec))))
    return false;
  BSTR p = nullptr, a = nullptr;
  exec->get_Path(&p);
  exec->get_Arguments(&a);
  if (path) path->assign(p ? p : L"", SysStringLen(p));
  if (arguments) arguments->assign(a ? a : L"", SysStringLen(a));
  SysFreeString(p);
  SysFreeString(a);
  return true;
}

}  // namespace tavrin::test
