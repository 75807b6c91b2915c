// GetOpenFileNameW / GetSaveFileNameW as kit dialogs: a path field, the folder's listing, the filters.
#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "UIButton.h"
#include "UIContainer.h"
#include "UIDialogs.h"
#include "UIEdit.h"
#include "UIList.h"
#include "UIUtil.h"
#include "layer/paths.h"

namespace DuiLib {
namespace {

// Per-thread result of the last GetOpenFileNameW or GetSaveFileNameW call on this thread. Run
// zeroes it on entry and sets it on each failure, and CommDlgExtendedError reads it back; a plain
// cancel leaves it 0.
thread_local DWORD t_lastError = 0;

struct Filter {
  std::wstring label;
  std::vector<std::wstring> patterns;
};

// The spec is a run of NUL-terminated strings in label/pattern pairs, ended by an empty string.
// For example, "Text\0*.txt;;*.log\0\0" gives one filter "Text" with patterns {"*.txt", "*.log"}.
// The empty piece between the two semicolons is dropped. A null spec gives no filters.
std::vector<Filter> ParseFilters(LPCWSTR spec) {
  std::vector<Filter> out;
  for (const wchar_t* p = spec; p && *p;) {
    Filter f;
    f.label = p;
    p += f.label.size() + 1;
    // A label with no pattern string after it ends parsing, and that label is not kept.
    if (!*p) break;
    std::wstring pats = p;
    p += pats.size() + 1;
    size_t start = 0;
    // The `<=` lets a trailing piece after the last ';' be read; the npos check below is what ends
    // the loop.
    while (start <= pats.size()) {
      size_t semi = pats.find(L';', start);
      std::wstring one = pats.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start);
      if (!one.empty()) f.patterns.push_back(one);
      if (semi == std::wstring::npos) break;
      start = semi + 1;
    }
    out.push_back(f);
  }
  return out;
}

// Recursive wildcard match: '*' matches any run, including an empty one, by trying to skip it
// first and then consuming one name character. '?' matches any one character. Other characters
// compare case-insensitively through towlower, so "*.TXT" matches "a.txt".
bool Match(const wchar_t* pat, const wchar_t* name) {
  if (!*pat) return !*name;
  if (*pat == L'*') return Match(pat + 1, name) || (*name && Match(pat, name + 1));
  if (!*name) return false;
  return (*pat == L'?' || std::towlower(*pat) == std::towlower(*name)) && Match(pat + 1, name + 1);
}

// False both for a plain file and for a path whose attributes cannot be read.
bool IsFolder(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Inserts a backslash only when the folder does not already end in a separator. "C:\" + "a" gives
// "C:\a", "C:\x" + "a" gives "C:\x\a", and an empty folder returns the name unchanged.
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  wchar_t last = folder.back();
  return folder + (last == L'\\' || last == L'/' ? L"" : L"\\") + name;
}

// Drops everything from the last separator on. A bare drive is turned back into its root, so
// "C:\a.txt" gives "C:\" and "C:\" also gives "C:\". Fill relies on a root being its own parent. A
// name with no separator gives an empty string.
std::wstring ParentOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::wstring();
  std::wstring parent = path.substr(0, slash);
  if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
  return parent;
}

// Only the drive-letter form "X:\" or "X:/" counts. Any other text is treated as relative and
// joined to the current folder.
bool IsAbsolute(const std::wstring& p) { return p.size() > 2 && p[1] == L':' && (p[2] == L'\\' || p[2] == L'/'); }

const int kWidth = 520;

// The filter row shows only when there is a choice; hidden, it takes no height (a row of height 0 would
// share the list's stretched height).
CDuiString Skin(bool save, size_t filterCount) {
  CDuiString s;
  s.Format(
      L"<Window size=\"%d,420\" caption=\"0,0,0,32\">"
      L"<Font id=\"0\" name=\"微软雅黑\" size=\"13\"/>"
      L"<VerticalLayout bkcolor=\"#FFFFFFFF\" bordercolor=\"#FF8C8C8C\" bordersize=\"1\">"
      L"<HorizontalLayout height=\"32\" bkcolor=\"#FFEEF2F7\">"
      L"<Label name=\"fd_title\" textpadding=\"10,0,10,0\" endellipsis=\"true\" textcolor=\"#FF202020\"/>"
      L"</HorizontalLayout>"
      L"<Label name=\"fd_folder\" height=\"26\" textpadding=\"12,0,12,0\" endellipsis=\"true\" "
      L"textcolor=\"#FF505050\"/>"
      L"<List name=\"fd_list\" padding=\"12,0,12,0\" vscrollbar=\"true\" bordercolor=\"#FFC8C8C8\" bordersize=\"1\" "
      L"inset=\"1,1,1,1\" itemtextpadding=\"8,0,8,0\" itemselectedbkcolor=\"#FFCCE4F7\" itemhotbkcolor=\"#FFE5F1FB\" "
      L"itemtextcolor=\"#FF202020\" itemendellipsis=\"true\"/>"
      L"<HorizontalLayout name=\"fd_filters\" height=\"30\" visible=\"%s\" inset=\"12,6,12,0\" childpadding=\"12\"/>"
      L"<HorizontalLayout height=\"34\" inset=\"12,6,12,0\">"
      L"<Label text=\"文件名：\" width=\"64\" textcolor=\"#FF202020\"/>"
      L"<Edit name=\"fd_path\" bkcolor=\"#FFFFFFFF\" bordercolor=\"#FFADADAD\" focusbordercolor=\"#FF1E78D2\" "
      L"bordersize=\"1\" textpadding=\"4,0,4,0\" maxchar=\"32767\" textcolor=\"#FF202020\"/>"
      L"</HorizontalLayout>"
      L"<HorizontalLayout height=\"48\" inset=\"0,10,12,10\">"
      L"<Control/>"
      L"<Button name=\"fd_ok\" text=\"%s\" width=\"80\" bkcolor=\"#FFF4F4F4\" hotbkcolor=\"#FFE2EEFB\" "
      L"bordercolor=\"#FF1E78D2\" bordersize=\"1\" textcolor=\"#FF202020\"/>"
      L"<Button name=\"fd_cancel\" text=\"取消\" width=\"80\" padding=\"8,0,0,0\" bkcolor=\"#FFF4F4F4\" "
      L"hotbkcolor=\"#FFE2EEFB\" bordercolor=\"#FFADADAD\" bordersize=\"1\" textcolor=\"#FF202020\"/>"
      L"</HorizontalLayout></VerticalLayout></Window>",
      kWidth, filterCount > 1 ? L"true" : L"false", save ? L"保存" : L"打开");
  return s;
}

class CFileDialogWnd : public CKitDialog {
 public:
  // The filters are parsed twice because the base class is constructed before m_filters, and the
  // skin needs the filter count.
  CFileDialogWnd(OPENFILENAMEW* ofn, bool save)
      : CKitDialog(Skin(save, ParseFilters(ofn->lpstrFilter).size())), m_ofn(ofn), m_save(save),
        m_filters(ParseFilters(ofn->lpstrFilter)) {
    // nFilterIndex is 1-based and is clamped into range. 0 becomes the first filter, and 5 with
    // three filters becomes the third.
    m_filter = m_filters.empty() ? 0 : std::clamp<int>(static_cast<int>(ofn->nFilterIndex) - 1, 0,
                                                        static_cast<int>(m_filters.size()) - 1);
    const wchar_t* f = ofn->lpstrFile;  // may fill all nMaxFile characters without a terminator
    // Reads up to the first NUL, or all nMaxFile characters when there is none.
    std::wstring initial =
        f && ofn->nMaxFile ? std::wstring(f, std::find(f, f + ofn->nMaxFile, L'\0')) : std::wstring();
    if (ofn->lpstrInitialDir && IsFolder(ofn->lpstrInitialDir)) m_folder = ofn->lpstrInitialDir;
    // An absolute initial path whose parent folder exists overrides lpstrInitialDir.
    // "C:\docs\a.txt" opens in "C:\docs" with "a.txt" in the field. Any other text goes into the
    // field as it is.
    if (IsAbsolute(initial) && IsFolder(ParentOf(initial))) {
      m_folder = ParentOf(initial);
      m_initialName = initial.substr(initial.find_last_of(L"\\/") + 1);
    } else {
      m_initialName = initial;
    }
    // Used when neither the initial folder nor the initial path gave an existing folder.
    if (m_folder.empty()) m_folder = layer::CurrentDirectory();
  }

  // Empty until Accept has passed all of its checks.
  std::wstring Chosen() const { return m_chosen; }
  int FilterIndex() const { return m_filter + 1; }

 protected:
  void OnInit() override {
    if (auto* t = m_pm.FindControl(L"fd_title"))
      t->SetText(m_ofn->lpstrTitle ? m_ofn->lpstrTitle : (m_save ? L"另存为" : L"打开"));
    // Option buttons are made only when there is more than one filter, the same test Skin uses for
    // the row's visibility. Each option's tag holds its filter index, which Notify reads back on a
    // selection change.
    if (auto* row = dynamic_cast<CContainerUI*>(m_pm.FindControl(L"fd_filters")); row && m_filters.size() > 1) {
      for (size_t i = 0; i < m_filters.size(); ++i) {
        auto* o = new COptionUI;
        o->ApplyAttributeList(L"width=\"150\" group=\"fd_filter\" textcolor=\"#FF505050\" "
                              L"selectedtextcolor=\"#FF1E78D2\" selectedbkcolor=\"#FFE5F1FB\" endellipsis=\"true\"");
        CDuiString name;
        name.Format(L"fd_filter%d", static_cast<int>(i));
        o->SetName(name);
        o->SetText(m_filters[i].label.c_str());
        o->SetTag(i);
        row->Add(o);
        if (static_cast<int>(i) == m_filter) o->Selected(true, false);
      }
    }
    if (auto* e = m_pm.FindControl(L"fd_path")) {
      e->SetText(m_initialName.c_str());
      e->SetFocus();
    }
    Fill();
  }

  void OnEscape() override { Close(IDCANCEL); }

 public:
  void Notify(TNotifyUI& msg) override {
    // A control with no sender yields an empty name, so none of the name tests below match.
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.sType == DUI_MSGTYPE_CLICK && name == L"fd_ok") Accept();
    else if (msg.sType == DUI_MSGTYPE_CLICK && name == L"fd_cancel") Close(IDCANCEL);
    else if (msg.sType == DUI_MSGTYPE_RETURN && name == L"fd_path") Accept();
    else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && name.Left(9) == L"fd_filter") {
      m_filter = static_cast<int>(msg.pSender->GetTag());
      Fill();
    } else if (msg.sType == DUI_MSGTYPE_ITEMCLICK && msg.pSender) {
      std::wstring entry = msg.pSender->GetUserData().str();
      if (entry == L"..") Navigate(ParentOf(m_folder));
      else if (IsFolder(Join(m_folder, entry))) Navigate(Join(m_folder, entry));
      else if (auto* e = m_pm.FindControl(L"fd_path")) e->SetText(entry.c_str());
    }
  }

 private:
  // Ignores an empty or non-folder target, such as ParentOf of a bare name.
  void Navigate(const std::wstring& folder) {
    if (folder.empty() || !IsFolder(folder)) return;
    m_folder = folder;
    Fill();
  }

  // With no filters every file is shown. Otherwise a file is shown when any pattern of the current
  // filter matches.
  bool Shown(const std::wstring& name) const {
    if (m_filters.empty()) return true;
    for (const auto& p : m_filters[m_filter].patterns)
      if (Match(p.c_str(), name.c_str())) return true;
    return false;
  }

  // Rebuilds the list for m_folder. Folders are listed whatever the filter, while files pass
  // through Shown. Both groups are sorted by plain wide-character order, so upper case sorts
  // before lower case. If the folder cannot be read, the list holds at most the ".." row.
  void Fill() {
    if (auto* f = m_pm.FindControl(L"fd_folder")) f->SetText(m_folder.c_str());
    auto* list = dynamic_cast<CListUI*>(m_pm.FindControl(L"fd_list"));
    if (!list) return;
    list->RemoveAll();
    std::vector<std::wstring> folders, files;
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(Join(m_folder, L"*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::wstring n = fd.cFileName;
        // The find results' own "." and ".." are skipped; a single ".." row is added below
        // instead.
        if (n == L"." || n == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.push_back(n);
        else if (Shown(n)) files.push_back(n);
      } while (FindNextFileW(h, &fd));
      FindClose(h);
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    // The shown text and the stored entry differ only for folders, which are shown with a trailing
    // backslash.
    auto add = [list](const std::wstring& text, const std::wstring& entry) {
      auto* row = new CListLabelElementUI;
      row->SetFixedHeight(24);
      row->SetText(text.c_str());
      row->SetUserData(entry.c_str());
      list->Add(row);
    };
    // Omitted at a drive root, where ParentOf returns the folder itself.
    if (!ParentOf(m_folder).empty() && ParentOf(m_folder) != m_folder) add(L"..", L"..");
    for (const auto& f : folders) add(f + L"\\", f);
    for (const auto& f : files) add(f, f);
  }

  // Resolves the field against m_folder. If the result is a folder, it opens it and clears the
  // field. Otherwise it adds lpstrDefExt in save mode when the leaf has no dot, then checks the
  // OFN flags in order. Any failed check leaves the dialog open. For example, saving "report" with
  // extension "txt" in "C:\d" gives "C:\d\report.txt".
  void Accept() {
    auto* e = m_pm.FindControl(L"fd_path");
    std::wstring name = e ? e->GetText().str() : std::wstring();
    if (name.empty()) return;
    std::wstring path = IsAbsolute(name) ? name : Join(m_folder, name);
    if (IsFolder(path)) {
      Navigate(path);
      if (e) e->SetText(L"");
      return;
    }
    // When there is no separator, npos + 1 wraps to 0, so the whole path is the leaf.
    std::wstring leaf = path.substr(path.find_last_of(L"\\/") + 1);
    if (m_save && m_ofn->lpstrDefExt && *m_ofn->lpstrDefExt && leaf.find(L'.') == std::wstring::npos)
      path += std::wstring(L".") + m_ofn->lpstrDefExt;
    DWORD flags = m_ofn->Flags;
    // The parent is checked after the extension is added, on the final path.
    if ((flags & OFN_PATHMUSTEXIST) && !IsFolder(ParentOf(path))) {
      MessageBoxW(m_hWnd, L"路径不存在。\n请检查路径是否正确。", m_ofn->lpstrTitle, MB_OK | MB_ICONWARNING);
      return;
    }
    if (!m_save && (flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
      MessageBoxW(m_hWnd, L"找不到文件。\n请检查文件名是否正确，然后重试。", m_ofn->lpstrTitle,
                  MB_OK | MB_ICONWARNING);
      return;
    }
    if (m_save && (flags & OFN_OVERWRITEPROMPT) && Exists(path) &&
        MessageBoxW(m_hWnd, L"文件已存在。\n要替换它吗？", m_ofn->lpstrTitle, MB_YESNO | MB_ICONWARNING) != IDYES)
      return;
    m_chosen = path;
    Close(IDOK);
  }

  // The caller's structure. The dialog reads its input from it and only Run writes results back
  // into it.
  OPENFILENAMEW* m_ofn;
  bool m_save;
  std::vector<Filter> m_filters;
  // 0-based index into m_filters. It stays 0 when there are no filters, and Shown tests for that
  // case before indexing.
  int m_filter = 0;
  std::wstring m_folder, m_initialName, m_chosen;
};

// Checks the structure and its buffer before any window is made. A cancelled dialog returns FALSE
// with the last error still 0.
BOOL Run(LPOPENFILENAMEW ofn, bool save) {
  t_lastError = 0;
  if (!ofn || ofn->lStructSize < sizeof(OPENFILENAMEW)) {
    t_lastError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    t_lastError = CDERR_INITIALIZATION;
    return FALSE;
  }
  CFileDialogWnd dlg(ofn, save);
  if (dlg.Run(ofn->hwndOwner, ofn->lpstrTitle) != IDOK) return FALSE;
  std::wstring path = dlg.Chosen();
  // Written back even when the buffer then proves too small.
  ofn->nFilterIndex = dlg.FilterIndex();
  // The path plus its terminator must fit in nMaxFile. If it does not, the first character
  // receives the needed length, capped at 0xFFFF. A 300-character path with nMaxFile 260 stores
  // 301.
  if (path.size() + 1 > ofn->nMaxFile) {
    t_lastError = FNERR_BUFFERTOOSMALL;
    if (ofn->nMaxFile >= 1) ofn->lpstrFile[0] = static_cast<wchar_t>(std::min<size_t>(path.size() + 1, 0xFFFF));
    return FALSE;
  }
  std::copy(path.begin(), path.end(), ofn->lpstrFile);
  ofn->lpstrFile[path.size()] = L'\0';
  // nFileOffset points just past the last separator. nFileExtension points past a dot inside the
  // leaf, or at the terminator when the leaf has no dot. "C:\d\a.txt" gives 5 and 7, and
  // "C:\d.x\a" gives 7 and 8.
  size_t slash = path.find_last_of(L"\\/");
  size_t offset = slash == std::wstring::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of(L'.');
  ofn->nFileOffset = static_cast<WORD>(offset);
  ofn->nFileExtension = static_cast<WORD>(dot != std::wstring::npos && dot > offset ? dot + 1 : path.size());
  // The title is cut to fit, so "a.txt" in a 4-character buffer becomes "a.t".
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    std::wstring title = path.substr(offset);
    size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
    std::copy(title.begin(), title.begin() + n, ofn->lpstrFileTitle);
    ofn->lpstrFileTitle[n] = L'\0';
  }
  return TRUE;
}

}  // namespace
}  // namespace DuiLib

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW ofn) { return DuiLib::Run(ofn, false); }
BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW ofn) { return DuiLib::Run(ofn, true); }
DWORD WINAPI CommDlgExtendedError() { return DuiLib::t_lastError; }
