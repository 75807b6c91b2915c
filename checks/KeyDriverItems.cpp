// Items 2 and 3 (the key drivers installed and current, their resident programs and CSPs) and their
// repairs, which hand install and uninstall jobs to the software manager of the main window.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>

#include "CheckItems.h"
#include "KeyItems.h"
#include "SharedTypes.h"
#include "Utils.h"

namespace {

const wchar_t kNoRecord[] = L"未获取目标驱动信息，修复失败";

// One driver job at a time: the wait and reset of g_toolJobDone and the post belong together.
std::mutex g_driverJobLock;

class ToolsLock {
 public:
  ToolsLock() { EnterCriticalSection(&g_serverToolsLock); }
  ~ToolsLock() { LeaveCriticalSection(&g_serverToolsLock); }
  ToolsLock(const ToolsLock&) = delete;
  ToolsLock& operator=(const ToolsLock&) = delete;
};

// Serialises with the certificate reads, which load the same modules that UnloadCspModules frees.
class KeysLock {
 public:
  KeysLock() { EnterCriticalSection(&g_usbKey.lock); }
  ~KeysLock() { LeaveCriticalSection(&g_usbKey.lock); }
  KeysLock(const KeysLock&) = delete;
  KeysLock& operator=(const KeysLock&) = delete;
};

bool InRange(int toolIndex) { return toolIndex >= 0 && toolIndex < static_cast<int>(g_serverTools.size()); }

// A copy of the record at toolIndex, looked up again under the lock; nothing when the list is shorter.
std::optional<ToolInfo> RecordAt(int toolIndex) {
  ToolsLock lock;
  if (!InRange(toolIndex)) return std::nullopt;
  return g_serverTools[toolIndex];
}

void SetDriverState(int toolIndex, int state) {
  ToolsLock lock;
  if (InRange(toolIndex)) g_serverTools[toolIndex].driverState = state;
}

std::vector<UsbKeyType> ModelKeyTypes(const KeyModel* model) {
  std::vector<UsbKeyType> types;
  if (model) {
    for (const std::wstring& id : model->hardwareIds) types.push_back({id, model->csp, model->module});
  }
  return types;
}

int ProbeByCsp(const std::wstring& csp, const std::wstring& uninstallKeyName, std::wstring& path,
               std::wstring& version) {
  ToolInfo probe;
  probe.csp = csp;
  probe.reisterurl = uninstallKeyName;
  return ProbeTool(probe, path, version);
}

// Posts a tool job for the record at toolIndex; its index in the window's list counts from the end.
bool PostToolJob(UINT message, int toolIndex) {
  WPARAM windowIndex;
  {
    ToolsLock lock;
    if (!InRange(toolIndex)) return false;
    windowIndex = g_serverTools.size() - 1 - toolIndex;
  }
  // A null window would post to this thread, where nothing ends the job.
  return g_hRepairWnd && PostMessageW(g_hRepairWnd, message, windowIndex, 0) != FALSE;
}

// The hand-shake of a driver job with the window. Each wait counts the ends of jobs since its post, so it
// ends once the window has ended the job (also a job that could not start). false when the record is gone
// or the job could not be posted. The event is left set for the next job.
bool RunDriverJob(int toolIndex, int mode) {
  std::lock_guard<std::mutex> job(g_driverJobLock);
  WaitForSingleObject(g_toolJobDone, INFINITE);
  ResetEvent(g_toolJobDone);
  bool done = false;
  if (mode == 3) {
    long target = ToolJobsDone() + 1;
    if (PostToolJob(WM_TOOL_UNINSTALL, toolIndex)) {
      Sleep(40);
      // The end of the window's uninstall message, then the end of the uninstaller.
      if (WaitToolJobsDone(target)) {
        Sleep(20);
        done = WaitToolJobsDone(target + 1);
      }
      Sleep(2000);
    }
    if (!done) {
      SetEvent(g_toolJobDone);
      return false;
    }
  }
  long target = ToolJobsDone() + 1;
  done = PostToolJob(WM_TOOL_INSTALL, toolIndex);
  if (done) {
    Sleep(40);
    done = WaitToolJobsDone(target);
    Sleep(20);
  }
  SetEvent(g_toolJobDone);
  return done;
}

// A file name that names nothing but a program in the folder it is joined to.
bool IsPlainProgramName(const std::wstring& name) {
  if (name.size() <= 4 || name.find(L"..") != std::wstring::npos) return false;
  for (wchar_t ch : name) {
    if (ch < 0x20 || ch == L'\\' || ch == L'/' || ch == L':') return false;
  }
  return _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0;
}

bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Starts the resident program of a record (no command line, default start-up data).
bool StartResidentProgram(const std::wstring& path) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

// The text and result of a driver repair from the driver's state after it.
int DriverRepairVerdict(bool installed, bool upToDate, std::wstring& text) {
  text = !installed ? L"USBKey驱动修复失败" : !upToDate ? L"USBKey驱动更新失败" : L"USBKey驱动修复成功";
  return installed && upToDate ? 1 : 0;
}

}  // namespace

int GetKeyDriverState(const std::wstring& uninstallKeyName, int& installed, const std::wstring& cspName, int& upToDate) {
  if (uninstallKeyName.empty() || cspName.empty()) return -1;
  installed = 1;
  upToDate = 1;
  std::wstring path, version;
  ToolsLock lock;
  if (g_serverTools.empty()) {
    installed = ProbeByCsp(cspName, uninstallKeyName, path, version);
    return 0;
  }
  for (ToolInfo& tool : g_serverTools) {
    if (tool.csp != cspName) continue;
    if (tool.reisterurl.empty()) tool.reisterurl = uninstallKeyName;
    int probed;
    if (cspName == kCspEpass3000Gm) {
      // The entry keeps its earlier flag: that one decides whether the version is compared.
      probed = GetEpass3000GmToolInfo(path, version);
    } else {
      probed = tool.installed = GetUninstallInfo(tool.reisterurl, path, version);
    }
    if (tool.installed) {
      tool.probedPath = path;
      tool.upToDate = CompareVersion(version, tool.version);
    } else {
      tool.upToDate = 1;
    }
    installed = probed && tool.installed;
    upToDate = tool.upToDate;
    break;
  }
  return 0;
}

int CheckKeyDriverInstallItem(std::wstring& text) {
  for (size_t m = 0; m < std::size(g_keyModels); ++m) {
    const KeyModel& model = g_keyModels[m];
    std::wstring message;
    int installed = 0, upToDate = 1;
    GetKeyDriverState(model.uninstallKey, installed, model.csp, upToDate);
    if (installed && !upToDate) message = std::wstring(model.shortName) + L"驱动有新版本更新";
    if (!installed && AttachedKeyCount(ModelKeyTypes(&model)) > 0)
      message = std::wstring(L"未安装") + model.shortName + L"驱动";
    if (!message.empty()) text += message + (m < 2 ? L" " : L"");
  }
  ToolsLock lock;
  if (g_serverTools.empty()) {
    text = L"未获取到任何驱动信息";
    return -1;
  }
  bool anyInstalled = false, anyOutdated = false;
  for (ToolInfo& tool : g_serverTools) {
    std::wstring path, version;
    tool.installed = ProbeTool(tool, path, version);
    tool.upToDate = tool.installed ? CompareVersion(version, tool.version) : 1;
    anyInstalled = anyInstalled || tool.installed;
    anyOutdated = anyOutdated || !tool.upToDate;
  }
  if (!anyInstalled) {
    text = L"未安装任何USBKey驱动，请在“软件管理”中选择安装相关驱动";
    return -1;
  }
  if (anyOutdated) {
    text = L"有新版本的USBKey驱动可以更新，请在“软件管理”中更新驱动";
    return -2;
  }
  if (text.empty()) {
    text = L"已安装最新版USBKey驱动";
    return 1;
  }
  return -2;
}

DWORD UnloadCspModules(const ToolInfo& tool) {
  KeysLock keys;
  DWORD error = 0;
  HCRYPTPROV context = 0;
  if (CryptAcquireContextW(&context, nullptr, tool.csp.c_str(), PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    CryptReleaseContext(context, 0);
  } else {
    error = GetLastError();
    printf("err: %d\n", static_cast<int>(error));
  }
  struct Module {
    const wchar_t* file;
    const char* trace;
  };
  static const Module kGm[] = {{L"Pelvanorth_3000GM.dll", "卸载模块: Pelvanorth_3000GM  %0x\n"},
                               {L"Pelvanorth_3000GM_s.dll", "卸载模块: Pelvanorth_3000GM_s  %0x\n"}};
  static const Module k3003[] = {{L"PelvanorthCsp11_3003.dll", "卸载模块: Pelvanorth_3003GM  %0x\n"},
                                 {L"PelvanorthCsp11_3003_s.dll", "卸载模块: Pelvanorth_3003GM_s  %0x\n"}};
  const Module* modules = tool.csp == kCspEpass3000Gm ? kGm : tool.csp == kCspEpass3003 ? k3003 : nullptr;
  for (int i = 0; modules && i < 2; ++i) {
    if (HMODULE module = GetModuleHandleW(modules[i].file)) {
      FreeLibrary(module);
      printf(modules[i].trace, static_cast<unsigned>(reinterpret_cast<uintptr_t>(module)));
    }
  }
  fflush(stdout);
  return error;
}

int CheckKeyDriverStatusItem(std::wstring& text) {
  text = L"驱动状态正常";
  int result = 1;
  KeysLock keys;
  ToolsLock lock;
  for (ToolInfo& tool : g_serverTools) {
    if (AttachedKeyCount({KeyTypeOf(tool)}) == 0) {
      tool.keyPresent = 0;
      continue;
    }
    tool.keyPresent = 1;
    if (!tool.installed) {
      tool.driverState = DRIVER_STATE_NOT_INSTALLED;
    } else {
      if (tool.installFolder.empty()) tool.installFolder = InstallFolderOf(tool.probedPath);
      if (!IsProcessRunning(tool.installFolder + L"\\" + tool.filename, tool.filename))
        tool.driverState = DRIVER_STATE_NOT_RUNNING;
      else if (UnloadCspModules(tool) != 0)
        tool.driverState = DRIVER_STATE_CSP_FAILED;
      else
        tool.driverState = DRIVER_STATE_OK;
    }
    if (tool.driverState != DRIVER_STATE_OK) {
      text = L"驱动状态异常";
      result = 0;
    }
  }
  return result;
}

int RepairKeyDriverStatusItem(int toolIndex, std::wstring& text) {
  printf("RepairKeyDriverStatusItem enter\n");
  fflush(stdout);
  int result = 1;
  std::optional<ToolInfo> tool = RecordAt(toolIndex);
  if (!tool) {
    text = kNoRecord;
    result = 0;
  } else if (AttachedKeyCount({KeyTypeOf(*tool)}) == 0) {
    // No such key attached: nothing to repair.
  } else if (!tool->installed) {
    text = L"驱动未安装";
    result = 0;
  } else if (UnloadCspModules(*tool) != 0) {
    text = L"驱动状态异常";
    SetDriverState(toolIndex, DRIVER_STATE_CSP_FAILED);
    if (InstallKeyDriver(text, toolIndex, 3) == 1) SetDriverState(toolIndex, DRIVER_STATE_OK);
  } else if (tool->driverState == DRIVER_STATE_NOT_RUNNING) {
    std::wstring program = tool->installFolder + L"\\" + tool->filename;
    if (!IsPlainProgramName(tool->filename)) {
      text = L"驱动启动失败";
      result = 0;
    } else if (FileExists(program)) {
      if (StartResidentProgram(program)) {
        SetDriverState(toolIndex, DRIVER_STATE_OK);
      } else {
        text = L"驱动启动失败";
        result = 0;
      }
    }
  } else {
    SetDriverState(toolIndex, DRIVER_STATE_OK);
  }
  printf("RepairKeyDriverStatusItem leave\n");
  fflush(stdout);
  return result;
}

int RepairAllKeyDriverStatus(std::wstring& text) {
  text = L"驱动状态已修复";
  int result = 1;
  for (int i = 0; RecordAt(i); ++i) {
    int one = RepairKeyDriverStatusItem(i, text);
    Sleep(500);
    if (one != 1) result = one;
  }
  return result;
}

int InstallKeyDriver(std::wstring& text, int toolIndex, int mode) {
  text.clear();
  std::optional<ToolInfo> tool = RecordAt(toolIndex);
  if (!tool) {
    text = kNoRecord;
    return 0;
  }
  bool attached = AttachedKeyCount(ModelKeyTypes(KeyModelOf(tool->csp))) > 0;
  int installed = 0, upToDate = 1;
  GetKeyDriverState(tool->reisterurl, installed, tool->csp, upToDate);
  bool work = !tool->uploadurl.empty() &&
              (tool->driverState == DRIVER_STATE_CSP_FAILED || (attached && (!installed || !upToDate)) ||
               (!attached && installed && !upToDate));
  if (work) {
    RunDriverJob(toolIndex, mode);
    // The software manager has probed the record again.
    tool = RecordAt(toolIndex);
    if (!tool) {
      text = kNoRecord;
      return 0;
    }
    installed = tool->installed;
    upToDate = tool->upToDate;
  } else {
    installed = upToDate = 1;
  }
  return DriverRepairVerdict(installed, upToDate, text);
}

int RepairKeyDriverInstallItem(std::wstring& text) {
  text.clear();
  int result = 1, allUpToDate = 1;
  for (int i = 0;; ++i) {
    std::optional<ToolInfo> tool = RecordAt(i);
    if (!tool) break;
    const KeyModel* model = KeyModelOf(tool->csp);
    if (!model) continue;
    bool attached = AttachedKeyCount(ModelKeyTypes(model)) > 0;
    int installed = 0, upToDate = 1;
    GetKeyDriverState(tool->reisterurl, installed, tool->csp, upToDate);
    bool needsWork = (attached && !installed) || (installed && !upToDate);
    if (!needsWork || tool->uploadurl.empty()) continue;
    RunDriverJob(i, 2);
    tool = RecordAt(i);
    if (!tool) {
      text = kNoRecord;
      return 0;
    }
    result = result && tool->installed;
    allUpToDate = allUpToDate && tool->upToDate;
  }
  return DriverRepairVerdict(result, allUpToDate, text);
}
