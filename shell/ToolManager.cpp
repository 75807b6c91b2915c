// The software manager page: the driver list into m_tools and g_serverTools, the rows of "list_toolmgr",
// the download, installer and uninstaller jobs and their messages, the update offers, and the key types
// in the registry value "drivers".
#include <curl/curl.h>

#include <memory>

#include "CMsgBox.h"
#include "CTavrinWnd.h"
#include "CUSBKey.h"
#include "DeploymentSettings.h"
#include "FileTrust.h"
#include "HttpClient.h"
#include "JobThread.h"
#include "ProcessFinder.h"
#include "SharedTypes.h"
#include "ShellOpen.h"
#include "ToolJobs.h"
#include "UsageReport.h"
#include "Utils.h"

using namespace DuiLib;

namespace {

// Shown once for each outdated tool when updateControl does not ask for automatic downloads.
const wchar_t kUpdateOffer[] = L"检测到控件更新，可以在软件管理界面更新";
// ToolDownloadThread fails a finished download below this size, for example a 150-byte reply.
constexpr LONGLONG kMinDownloadBytes = 200;
// InstallTool deletes an installer below this size instead of running it.
constexpr LONGLONG kMinInstallerBytes = 2048;
// After a failed download, a file below this size is deleted; a larger partial file, say 5000
// bytes, is kept.
constexpr LONGLONG kKeepFailedBytes = 1024;

const wchar_t kLabelLook[] =
    L"float=\"true\" textpadding=\"2,2,2,2\" textcolor=\"#FF595959\" disabledtextcolor=\"#FFA7A6AA\" "
    L"endellipsis=\"false\" wordbreak=\"true\"";
// The four images are the 52×20 slices of one strip, at x 0, 52, 104 and 156.
const wchar_t kButtonLook[] =
    L"float=\"true\" textcolor=\"#FF000000\" disabledtextcolor=\"#FFA7A6AA\" font=\"2\" "
    L"normalimage=\"file='button_small.png' source='0,0,52,20'\" hotimage=\"file='button_small.png' "
    L"source='52,0,104,20'\" pushedimage=\"file='button_small.png' source='104,0,156,20'\" "
    L"disabledimage=\"file='button_small.png' source='156,0,208,20'\"";

// The size of a file that can be opened for reading; -1 otherwise.
LONGLONG ReadableFileSize(const std::wstring& path) {
  // The sharing flags let the size be read while another handle still writes the file.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size{};
  BOOL ok = GetFileSizeEx(file, &size);
  CloseHandle(file);
  // -1 means the size is unknown; callers guard their size checks with size >= 0, so -1 passes
  // them.
  return ok ? size.QuadPart : -1;
}

// The folder of the downloads: "tools" under the prefix's temporary folder, one per installation and not
// wherever the process happens to have been started; only its user may open it.
std::wstring ToolsFolder() {
  WCHAR temp[MAX_PATH] = {};
  DWORD n = GetTempPathW(MAX_PATH, temp);
  // n is 0 on failure and at least MAX_PATH when the path needs a larger buffer; both leave the
  // prefix empty, giving the relative "tools\". "C:\Temp" becomes "C:\Temp\tools\".
  std::wstring folder(temp, n < MAX_PATH ? n : 0);
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder + L"tools\\";
}

std::wstring DownloadPathOf(const ToolInfo& tool) {
  std::wstring name = ToolFileName(tool.uploadurl);
  // An empty result means "no file"; every caller checks for empty before using it.
  return name.empty() ? L"" : ToolsFolder() + name;
}

}  // namespace

// The record that a row shows: the rows show the records last one first; -1 when the row shows none.
int CTavrinWnd::RecordOfRow(int row) const {
  int count = static_cast<int>(m_tools.size());
  // With 3 records, row 0 is record 2, row 2 is record 0, and row 3 is -1.
  return row >= 0 && row < count ? count - 1 - row : -1;
}

void CTavrinWnd::ProbeRecord(ToolInfo& tool) {
  std::wstring path, version;
  // Unlike ParseDriverList, this does not set installFolder.
  tool.installed = ProbeTool(tool, path, version);
  tool.probedPath = path;
  tool.upToDate = CompareVersion(version, tool.version);
}

int CTavrinWnd::ParseDriverList(const std::string& reply) {
  std::vector<ToolInfo> records;
  // A reply that does not parse leaves m_tools and the rows as they were.
  if (!ParseToolRecords(reply, records)) return 0;
  m_tools.clear();
  for (ToolInfo& tool : records) {
    std::wstring path, version;
    tool.installed = ProbeTool(tool, path, version);
    if (tool.installed) tool.installFolder = InstallFolderOf(path);
    tool.probedPath = path;
    tool.upToDate = CompareVersion(version, tool.version);
    m_tools.push_back(std::move(tool));
    // Runs on the window's thread, so each record adds 10 ms to the time the window is busy.
    Sleep(10);
  }
  // SaveKeyTypes merges this list's key types into "drivers" before LoadKeyTypes reads them into
  // g_usbKey, so device changes recognise the new keys.
  ReplaceServerTools(m_tools);
  SaveKeyTypes();
  LoadKeyTypes();
  return 1;
}

void CTavrinWnd::FillToolList() {
  if (!m_toolList) return;
  m_toolList->RemoveAll();
  if (m_tools.empty()) {
    ShowToolListEmpty();
    return;
  }
  // Rows are appended last record first, which is the order RecordOfRow assumes.
  for (int i = static_cast<int>(m_tools.size()) - 1; i >= 0; --i) AddToolRow(i);
}

void CTavrinWnd::ShowToolListEmpty() {
  CListContainerElementUI* row = NewPlaceholderRow(L"toolmgr_tips");
  // A row the list did not take is deleted here, since no one else owns it.
  if (!m_toolList->AddAt(row, 0)) delete row;
}

void CTavrinWnd::AddToolRow(int record) {
  if (!m_toolList || record < 0 || record >= static_cast<int>(m_tools.size())) return;
  const ToolInfo& tool = m_tools[record];
  auto* row = new CListContainerElementUI;
  row->SetFixedHeight(32);
  CDuiString size;
  size.Format(L"%ldKB", static_cast<long>(tool.thesize));
  struct {
    const wchar_t* name;
    int x, font;
    CDuiString text;
  } labels[] = {{L"toolmgr_name", 30, 4, tool.name.c_str()},
                {L"toolmgr_ver", 300, 2, tool.version.c_str()},
                {L"toolmgr_size", 400, 2, size},
                {L"toolmgr_state", 500, 2, L""}};
  for (const auto& l : labels) {
    auto* label = new CLabelUI;
    label->ApplyAttributeList(kLabelLook);
    CDuiString place;
    // The name label at x 30 is 240 wide and the others 80; all sit 6 down.
    place.Format(L"pos=\"%d,6,0,0\" width=\"%d\" height=\"20\" font=\"%d\"", l.x, l.x == 30 ? 240 : 80, l.font);
    label->ApplyAttributeList(place);
    // Only the state label renders HTML, for the colour tags UpdateToolRow writes.
    if (l.x == 500) label->SetShowHtml(true);
    label->SetName(l.name);
    label->SetText(l.text);
    row->Add(label);
  }
  for (const auto& b : {std::pair{L"toolmgr_install", 580}, std::pair{L"toolmgr_uninstall", 650}}) {
    auto* button = new CButtonUI;
    button->ApplyAttributeList(kButtonLook);
    CDuiString place;
    place.Format(L"pos=\"%d,2,0,0\" width=\"52\" height=\"22\"", b.second);
    button->ApplyAttributeList(place);
    button->SetName(b.first);
    // Both buttons get the same caption here; UpdateToolRow below sets the install button's own
    // caption.
    button->SetText(L"卸载");
    row->Add(button);
  }
  if (!m_toolList->Add(row)) {
    delete row;
    return;
  }
  // The index is read back so the row's state comes from the record that RecordOfRow maps to it.
  UpdateToolRow(m_toolList->GetItemIndex(row));
}

// Returns the record of an installed but outdated tool, otherwise -1, also -1 when the row or its
// controls are missing.
int CTavrinWnd::UpdateToolRow(int row) {
  int record = RecordOfRow(row);
  auto* element = m_toolList && record >= 0 ? dynamic_cast<CContainerUI*>(m_toolList->GetItemAt(row)) : nullptr;
  if (!element) return -1;
  CControlUI* state = m_PaintManager.FindSubControlByName(element, L"toolmgr_state");
  CControlUI* install = m_PaintManager.FindSubControlByName(element, L"toolmgr_install");
  CControlUI* uninstall = m_PaintManager.FindSubControlByName(element, L"toolmgr_uninstall");
  if (!state || !install || !uninstall) return -1;
  const ToolInfo& tool = m_tools[record];
  bool outdated = tool.installed && !tool.upToDate;
  if (!tool.installed) {
    state->SetText(L"<c #F00000>未安装</c>");
  } else {
    state->SetText(outdated ? L"<c #800000>待更新</c>" : L"<c #008000>已安装</c>");
  }
  install->SetText(outdated ? L"更新" : L"安装");
  // Install is enabled when the tool is missing or outdated; uninstall only when it is installed.
  install->SetEnabled(!tool.installed || outdated);
  uninstall->SetEnabled(tool.installed != 0);
  return outdated ? record : -1;
}

// Returns 1 even when no file was there to delete.
int CTavrinWnd::DeleteToolFile(int row) {
  int record = RecordOfRow(row);
  std::wstring path = record >= 0 ? DownloadPathOf(m_tools[record]) : L"";
  if (path.empty()) {
    UpdateToolRow(row);
    return 0;
  }
  // Deletes only when both the folder and the file exist.
  if (GetFileAttributesW(ToolsFolder().c_str()) != INVALID_FILE_ATTRIBUTES && FileExists(path))
    DeleteFileW(path.c_str());
  return 1;
}

int CTavrinWnd::DownloadTool(int row) {
  int record = RecordOfRow(row);
  std::wstring path = record >= 0 ? DownloadPathOf(m_tools[record]) : L"";
  if (path.empty()) return 0;
  // Runs before each download, so the folder is private again even when it was changed after the
  // last one.
  MakePrivateFolder(ToolsFolder());  // installers are run from it only while it is private
  return StartToolDownload(record, path);
}

// 1 when the job is taken: its thread runs, or it could not start and has ended as a failed download did;
// 0 (nothing ended) for a record without a URL.
int CTavrinWnd::StartToolDownload(int record, const std::wstring& path) {
  if (record < 0 || record >= static_cast<int>(m_tools.size()) || m_tools[record].uploadurl.empty()) return 0;
  std::string url;
  // Spaces become "%20", so "a b.exe" becomes "a%20b.exe"; every other character passes as it
  // stands.
  for (char ch : WideToAnsi(m_tools[record].uploadurl)) url += ch == ' ' ? std::string("%20") : std::string(1, ch);
  // The thread takes its own copy, so the next job may overwrite m_downloadJob while this one
  // runs.
  m_downloadJob = DownloadJob{m_hWnd, record, url, WideToAnsi(path)};
  // A download that cannot start ends as a failed one: its box, its row, the end of its job.
  if (!StartJobThread(ToolDownloadThread, m_downloadJob)) OnToolMessage(WM_TOOL_DOWNLOADED, record, 0);
  return 1;
}

int CTavrinWnd::InstallTool(int row) {
  int record = RecordOfRow(row);
  // Every early return ends the job, so waiters on m_toolEvent go on.
  if (record < 0) {
    SignalToolJobDone();
    return 0;
  }
  m_setupJob = ToolSetupJob{m_hWnd, m_toolEvent, record, DownloadPathOf(m_tools[record])};
  if (m_setupJob.program.empty() || !FileExists(m_setupJob.program)) {
    SignalToolJobDone();
    return 0;
  }
  LONGLONG size = ReadableFileSize(m_setupJob.program);
  // An unknown size (-1) still runs; a 1000-byte file is deleted.
  if (size >= 0 && size < kMinInstallerBytes) {
    UpdateToolRow(row);
    DeleteFileW(m_setupJob.program.c_str());
    SignalToolJobDone();
    return 0;
  }
  if (StartJobThread(InstallerRunThread, m_setupJob)) return 1;
  // No thread: as an installer that does not start, the records probed again and the job ended.
  OnToolMessage(WM_TOOL_SETUP_DONE, record, 0);
  return 0;
}

int CTavrinWnd::UninstallTool(int row) {
  int record = RecordOfRow(row);
  // A tool without a probed path has no uninstaller to run.
  if (record < 0 || m_tools[record].probedPath.empty()) {
    UpdateToolRow(row);
    return 0;
  }
  m_setupJob = ToolSetupJob{m_hWnd, m_toolEvent, record, m_tools[record].probedPath};
  if (FileExists(m_setupJob.program) && StartJobThread(UninstallerRunThread, m_setupJob)) return 1;
  // The uninstaller is gone, or no thread could run it: look at every record again, silently.
  for (ToolInfo& tool : m_tools) {
    std::wstring path, version;
    tool.installed = ProbeTool(tool, path, version);
    if (tool.installed) {
      tool.probedPath = path;
      tool.upToDate = CompareVersion(version, tool.version);
    } else {
      tool.upToDate = 0;
    }
  }
  RefreshToolRows();
  return 0;
}

void CTavrinWnd::RefreshToolRows() {
  for (int row = 0; row < static_cast<int>(m_tools.size()); ++row) {
    UpdateToolRow(row);
    Sleep(10);
  }
}

void CTavrinWnd::CheckToolUpdates() {
  int row = 0, record = -1;
  // The loop stops at the first outdated row but has already stepped past it: when rows 0 and 1
  // are current and row 2 is outdated, row ends at 3 and --row gives 2.
  for (; row < static_cast<int>(m_tools.size()) && record < 0; ++row) record = UpdateToolRow(row);
  if (record < 0) return;
  --row;
  // Only exactly 1 downloads at once; any other value shows the offer box.
  if (m_settings.updateControl == 1) {
    DeleteToolFile(row);
    DownloadTool(row);
  } else {
    ShowMessageBox(m_hWnd, kUpdateOffer, L"更新提示", MB_OK);
  }
}

// wParam is a record index for WM_TOOL_DOWNLOADED and WM_TOOL_SETUP_DONE, and a row for
// WM_TOOL_INSTALL and WM_TOOL_UNINSTALL.
LRESULT CTavrinWnd::OnToolMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  int count = static_cast<int>(m_tools.size());
  int index = static_cast<int>(wParam);
  switch (uMsg) {
    case WM_DRIVER_UPDATES:
      if (m_updatesOffered == 1) return 0;
      // Set before the loop, so a second WM_DRIVER_UPDATES in this run offers nothing.
      m_updatesOffered = 1;
      for (int record = 0; record < static_cast<int>(m_tools.size()); ++record) {
        if (!m_tools[record].installed || m_tools[record].upToDate) continue;
        int row = static_cast<int>(m_tools.size()) - 1 - record;
        if (m_settings.updateControl != 0) {
          DeleteToolFile(row);
          DownloadTool(row);
          Sleep(20);
        } else {
          ShowMessageBox(m_hWnd, kUpdateOffer, L"更新提示", MB_OK);
        }
      }
      return 0;
    case WM_TOOL_DOWNLOADED: {
      Sleep(20);
      int row = count - 1 - index;
      // A nonzero lParam is the thread's success, which goes on to the install.
      if (lParam) {
        InstallTool(row);
        return 0;
      }
      if (index >= 0 && index < count) {
        std::wstring path, version;
        // Only the installed flag is probed again here; upToDate and probedPath stay as they were.
        m_tools[index].installed = ProbeTool(m_tools[index], path, version);
        ReplaceServerTools(m_tools);
        std::wstring file = DownloadPathOf(m_tools[index]);
        LONGLONG size = file.empty() ? -1 : ReadableFileSize(file);
        if (size >= 0 && size < kKeepFailedBytes) DeleteFileW(file.c_str());
      }
      Sleep(10);
      UpdateToolRow(row);
      // The job ends before the modal box, which would otherwise hold it until the box is closed.
      SignalToolJobDone();
      ShowMessageBox(m_hWnd, L"下载文件失败！", L"下载提示", MB_ICONERROR);
      return 0;
    }
    case WM_TOOL_SETUP_DONE:
      if (index >= 0 && index < count) {
        // Every record is probed again, not just this one, and its row is redrawn.
        for (int row = 0; row < count; ++row) {
          ProbeRecord(m_tools[count - 1 - row]);
          UpdateToolRow(row);
          Sleep(10);
        }
        ReplaceServerTools(m_tools);
      }
      SignalToolJobDone();
      return 0;
    case WM_TOOL_INSTALL:
      StartThread(CloseIeWindowsThread, nullptr);
      DeleteToolFile(index);
      // A row without a download path starts no thread that could end the job, so it is ended
      // here.
      if (!DownloadTool(index)) SignalToolJobDone();
      return 0;
    case WM_TOOLS_RELOAD:
      // Only existing rows are updated; records beyond them get -1 from UpdateToolRow and no row.
      m_tools = CopyServerTools();
      RefreshToolRows();
      return 0;
    case WM_TOOL_UNINSTALL: {
      int started = UninstallTool(index);
      Sleep(20);
      // The window's thread blocks here until m_toolEvent is set.
      WaitForSingleObject(m_toolEvent, INFINITE);
      SignalToolJobDone();
      // No uninstaller will end with WM_TOOL_SETUP_DONE: its end is signalled here, so that a reinstall
      // waiting for both ends goes on.
      if (!started) SignalToolJobDone();
      return 0;
    }
    default:
      return 0;
  }
}

void CTavrinWnd::OnToolButton(CControlUI* button, bool install) {
  int row = m_toolList && button->GetParent() ? m_toolList->GetItemIndex(button->GetParent()) : -1;
  // Disabled at once against a second click; UpdateToolRow enables it again when its state allows
  // it.
  button->SetEnabled(false);
  if (install) {
    DeleteToolFile(row);
    DownloadTool(row);
  } else {
    UninstallTool(row);
  }
}

int CTavrinWnd::LoadKeyTypes() {
  HKEY key = nullptr;
  if (OpenSettingsKey(false, &key) != ERROR_SUCCESS) {
    // The built-in types are added even when the key cannot be opened.
    AddBuiltInKeyTypes();
    return 0;
  }
  std::wstring text;
  int read = ReadKeyTypeText(key, text) ? 1 : 0;
  for (const UsbKeyType& type : ParseKeyTypeList(text)) {
    // A type whose hardware id and CSP name are already known is not added twice.
    if (!g_usbKey.HasKeyType(type.hardwareId, type.cspName)) g_usbKey.AddKeyType(type);
  }
  AddBuiltInKeyTypes();
  RegCloseKey(key);
  // Returns 1 only when "drivers" was read.
  return read;
}

int CTavrinWnd::SaveKeyTypes() {
  HKEY key = nullptr;
  if (OpenSettingsKey(true, &key) != ERROR_SUCCESS) return 0;
  std::wstring text;
  if (!ReadKeyTypeText(key, text)) text.clear();
  std::vector<UsbKeyType> types;
  for (const ToolInfo& tool : m_tools) {
    // Only tools with a CSP, a vid and a pid give a key type.
    if (tool.csp.empty() || tool.vid.empty() || tool.pid.empty()) continue;
    types.push_back({HardwareIdOf(tool), tool.csp, tool.cspdll});
  }
  // Never longer than LoadKeyTypes reads back, so no save loses the types already listed.
  text = MergeKeyTypeList(text, types, kKeyTypeListChars);
  LONG result = WriteKeyTypeText(key, text);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? 1 : 0;
}

DWORD WINAPI ToolDownloadThread(LPVOID parameter) {
  // The thread owns its job, which is deleted on every return.
  std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(parameter));
  HttpClient client;
  client.minAverageRate = kMinDownloadRate;  // as the updater's: a download that cannot end in time fails
  client.rateGraceSeconds = kDownloadRateGraceSeconds;
  CURL* handle = NewCurlHandle();
  int ok = client.Download(nullptr, handle, job->url, job->filePath);
  FreeCurlHandle(handle);
  std::wstring path = AnsiToWide(job->filePath);
  LONGLONG size = ReadableFileSize(path);
  // An unknown size (-1) does not fail the download.
  if (size >= 0 && size < kMinDownloadBytes) ok = 0;
  if (ok && !VerifyFileSignature(path)) {
    DeleteFileW(path.c_str());
    ok = 0;
  }
  // SendMessageW holds this thread until the window handles the result, which on success runs
  // InstallTool.
  SendMessageW(job->hwnd, WM_TOOL_DOWNLOADED, job->toolIndex, ok);
  return 0;
}

DWORD WINAPI InstallerRunThread(LPVOID parameter) {
  std::unique_ptr<ToolSetupJob> job(static_cast<ToolSetupJob*>(parameter));
  WaitForSingleObject(job->doneEvent, INFINITE);
  // Waiting for m_toolEvent and then resetting it lets one setup run at a time.
  ResetEvent(job->doneEvent);
  // The installer runs only while its signature still holds: it was checked after the download, and may
  // have waited here since.
  const std::wstring& program = job->program;
  OpenCheckedAndWait(program, L"", [&program](HANDLE file) { return VerifyFileSignature(program, file); });
  Sleep(100);
  // The event is set before the message, so a window waiting on m_toolEvent is woken first.
  SetEvent(job->doneEvent);
  SendMessageW(job->hwnd, WM_TOOL_SETUP_DONE, job->toolIndex, 0);
  return 0;
}

DWORD WINAPI UninstallerRunThread(LPVOID parameter) {
  std::unique_ptr<ToolSetupJob> job(static_cast<ToolSetupJob*>(parameter));
  WaitForSingleObject(job->doneEvent, INFINITE);
  ResetEvent(job->doneEvent);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  // On failure the wait is skipped and the job still ends below.
  if (CreateProcessW(job->program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  // Waits up to 15 × 200 ms = 3 s for the uninstaller's file to go away.
  for (int i = 0; i < 15 && FileExists(job->program); ++i) Sleep(200);
  ProcessFinder finder;
  DWORD id = 0;
  // Polls every 200 ms for as long as ProcessFinder finds a process, with no upper limit.
  for (HANDLE helper = finder.Find(&id); helper; helper = finder.Find(&id)) {
    CloseHandle(helper);
    Sleep(200);
  }
  SetEvent(job->doneEvent);
  SendMessageW(job->hwnd, WM_TOOL_SETUP_DONE, job->toolIndex, 0);
  return 0;
}
