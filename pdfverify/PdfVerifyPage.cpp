// The voucher check page of the main window: file choice, start, the five steps, the verdict and its report.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "CMsgBox.h"
#include "CTavrinWnd.h"
#include "PdfVerifyReport.h"
#include "SharedTypes.h"
#include "Utils.h"

using namespace DuiLib;

namespace {

// A state outside the step results 0 to 3, used to draw a step as waiting in both its result text
// and its icon.
constexpr int PDF_STEP_WAITING = 100;
constexpr int kStepCount = 5;
constexpr const wchar_t* kPlaceholder = L"请选择文件";
constexpr const wchar_t* kOkBackground = L"pdf/btn_verify_pdf_ok.png";
constexpr const wchar_t* kErrorBackground = L"pdf/btn_verify_pdf_error.png";
constexpr const wchar_t* kVerdictFormat = L"<f 4>%s <a>查看详情</a></f>";

struct PdfStepControls {
  const wchar_t* icon;
  const wchar_t* result;
  const wchar_t* checking;
  const wchar_t* ok;
  const wchar_t* error;
  const wchar_t* waiting;
  const wchar_t* okText;
  const wchar_t* failText;
};

// Indexed by step number, 0 to 4, in the order PDF_STEP_READ_SIGN to PDF_STEP_CHECK_META. A
// control name the layout lacks is skipped, because every lookup checks for null.
const PdfStepControls kSteps[kStepCount] = {
    {L"verify_pdf_read_sign_icon", L"verify_pdf_read_sign_result", L"pdf/verify_pdf_read_sign_checking.png",
     L"pdf/verify_pdf_read_sign_ok.png", L"pdf/verify_pdf_read_sign_error.png",
     L"pdf/verify_pdf_read_sign_waiting.png", L"成功", L"失败"},
    {L"verify_pdf_check_sign_icon", L"verify_pdf_check_sign_result", L"pdf/verify_pdf_check_sign_checking.png",
     L"pdf/verify_pdf_check_sign_ok.png", L"pdf/verify_pdf_check_sign_error.png",
     L"pdf/verify_pdf_check_sign_wating.png", L"有效", L"无效"},
    {L"verify_pdf_check_complete_icon", L"verify_pdf_check_complete_result",
     L"pdf/verify_pdf_check_complete_checking.png", L"pdf/verify_pdf_check_complete_ok.png",
     L"pdf/verify_pdf_check_complete_error.png", L"pdf/verify_pdf_check_complete_waiting.png", L"完整", L"损坏"},
    {L"verify_pdf_read_sign_waiting_icon", L"verify_pdf_read_sign_waiting_result",
     L"pdf/verify_pdf_read_meta_checking.png", L"pdf/verify_pdf_read_meta_ok.png",
     L"pdf/verify_pdf_read_meta_error.png", L"pdf/verify_pdf_read_meta_waiting.png", L"成功", L"失败"},
    {L"verify_pdf_check_meta_wating_icon", L"verify_pdf_check_meta_wating_result",
     L"pdf/verify_pdf_check_meta_checking.png", L"pdf/verify_pdf_check_meta_ok.png",
     L"pdf/verify_pdf_check_meta_error.png", L"pdf/verify_pdf_check_meta_wating.png", L"有效", L"无效"},
};

// A step-4 state the server's answer cannot mean: shown as invalid.
bool IsOddMetaState(int state, int lowestOdd) { return state < -100 || (state >= lowestOdd && state <= 99); }

// The text colour applies only to a CLabelUI; other controls get the image and the text alone.
void SetLabel(CControlUI* control, const wchar_t* background, DWORD color, const wchar_t* text) {
  control->SetBkImage(background);
  if (auto* label = dynamic_cast<CLabelUI*>(control)) label->SetTextColor(color);
  control->SetText(text);
}

CControlUI* CreatePdfSignatureRow(const CDuiString& name, const CDuiString& date, int index, const CDuiString& unit,
                                  bool valid) {
  auto* row = new CListContainerElementUI();
  row->SetFixedHeight(51);
  // Even indexes get the light background. index is the record's place among all signatures, so
  // skipped records can leave two shaded rows next to each other.
  if (index % 2 == 0) row->SetBkColor(0xFFFAFAFA);
  const struct {
    const wchar_t* prefix;
    const wchar_t* text;
    DWORD color;
  } cells[] = {{L"text_verifypdf_signname", name, 0xFF555555},
               {L"text_verifypdf_signdate", date, 0xFF555555},
               {L"text_verifypdf_signunit", unit, 0xFF555555},
               {L"text_verifypdf_signvalid", valid ? L"有效" : L"无效", valid ? 0xFF2ED752u : 0xFFF07721u}};
  for (const auto& c : cells) {
    auto* cell = new CTextUI();
    CDuiString cellName;
    // Each cell is named by its prefix and the index, such as "text_verifypdf_signdate3" for
    // record 3.
    cellName.Format(L"%s%d", c.prefix, index);
    cell->SetName(cellName);
    cell->SetMouseEnabled(true);
    cell->SetPadding({20, 19, 20, 0});
    cell->SetAttribute(L"endellipsis", L"true");
    cell->SetAttribute(L"align", L"center");
    cell->SetTextColor(c.color);
    cell->SetText(c.text);
    row->Add(cell);
  }
  return row;
}

}  // namespace

bool CTavrinWnd::OnPdfVerifyNotify(TNotifyUI& msg) {
  CDuiString name = msg.pSender->GetName();
  // The verdict's link switches to view 1.
  if (msg.sType == L"link" && name == L"verifypdf_text_result") {
    ShowPdfVerifyView(1);
    return true;
  }
  if (msg.sType != L"click") return false;
  if (name == L"btn_verify_pdf_select_file") {
    OnPdfSelectFile();
  } else if (name == L"btn_verify_pdf_start_check") {
    OnPdfStartCheck();
  } else if (name == L"btn_verify_pdf_recheck") {
    ShowPdfVerifyView(0);
  } else if (name == L"btn_verify_pdf_show_result") {
    ShowPdfVerifyView(2);
  } else {
    // Returning false tells the caller that the click was not handled here.
    return false;
  }
  return true;
}

void CTavrinWnd::OnPdfVerifyTabSelected() {
  CControlUI* bar = m_PaintManager.FindControl(L"vertical_verify_pdf_bar");
  if (!bar) return;
  bar->SetVisible(true);
  CControlUI* bevel = m_PaintManager.FindControl(L"horizontal_check_env_bevel");
  if (bar->IsVisible() && bevel) bevel->SetVisible(false);
}

CDuiString CTavrinWnd::ChoosePdfFile() {
  wchar_t file[2048] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 2048;
  ofn.lpstrTitle = L"请选择PDF签章文件";
  ofn.lpstrFilter = L"PDF Files(*.pdf)\0*.pdf\0";
  ofn.nFilterIndex = 1;
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  // A cancelled or failed dialog gives an empty path; the filter's second null comes from the
  // literal's own terminator.
  return GetOpenFileNameW(&ofn) ? CDuiString(file) : CDuiString();
}

void CTavrinWnd::SetPdfFilePath(const CDuiString& path) {
  if (CControlUI* edit = m_PaintManager.FindControl(L"edit_verify_pdf_select_file")) edit->SetText(path);
  if (CControlUI* line = m_PaintManager.FindControl(L"hlayout_signer_text_result")) line->SetVisible(false);
  for (const wchar_t* text : {L"pdfsigner_text_result", L"verifypdf_text_result"})
    if (CControlUI* control = m_PaintManager.FindControl(text)) control->SetText(L"");
  if (auto* list = dynamic_cast<CListUI*>(m_PaintManager.FindControl(L"list_verifypdf"))) list->RemoveAll();
}

void CTavrinWnd::OnPdfSelectFile() {
  // An empty choice keeps the previous text, which is checked again below; a chosen path first
  // clears the last verdict, the signer line and the list.
  CDuiString path = ChoosePdfFile();
  if (!path.IsEmpty()) SetPdfFilePath(path);
  CControlUI* edit = m_PaintManager.FindControl(L"edit_verify_pdf_select_file");
  CControlUI* start = m_PaintManager.FindControl(L"btn_verify_pdf_start_check");
  if (!edit) return;
  CDuiString shown = edit->GetText();
  // The placeholder clears the tooltip and leaves the start button as it was.
  if (shown == kPlaceholder) {
    edit->SetToolTip(L"");
    return;
  }
  edit->SetToolTip(shown);
  // The extension is compared without regard to case, so "a.PDF" enables start, while "a.pdfx"
  // restores the placeholder, disables start and shows the error box.
  if (shown.GetLength() >= 4 && _wcsicmp(shown.Right(4), L".pdf") == 0) {
    if (start) start->SetEnabled(true);
    return;
  }
  if (start) start->SetEnabled(false);
  edit->SetText(kPlaceholder);
  ShowMessageBox(m_hWnd, L"格式错误，请上传PDF格式的文件", L"提示", MB_ICONERROR);
}

void CTavrinWnd::OnPdfStartCheck() {
  if (!m_PaintManager.FindControl(L"verify_pdf_options")) return;
  PdfVerifyJob& job = m_pdfVerifyJob;
  if (job.running.load(std::memory_order_acquire)) return;  // a run (or its silent step) still writes the job
  // The handle of a finished run is closed only here, just before the next run stores a new one.
  if (job.thread) {
    CloseHandle(job.thread);
    job.thread = nullptr;
  }
  if (CControlUI* bevel = m_PaintManager.FindControl(L"horizontal_check_env_bevel")) bevel->SetVisible(false);
  if (CControlUI* bar = m_PaintManager.FindControl(L"vertical_verify_pdf_bar")) bar->SetVisible(true);
  if (auto* gif = dynamic_cast<CGifAnimUI*>(m_PaintManager.FindControl(L"verify_gif"))) {
    gif->SetFixedWidth(122);
    gif->SetFixedHeight(128);
    gif->SetPadding({0, 8, 0, 0});
    gif->SetBkImage(L"pdf/icon_verify_pdf_checking.gif");
    gif->PlayGif();
  }
  if (CControlUI* percent = m_PaintManager.FindControl(L"text_verify_pdf_progress")) percent->SetText(L"0%");
  if (CControlUI* tip = m_PaintManager.FindControl(L"text_verify_pdf_scan_tip"))
    tip->SetText(L"<f 4><c #555555>正在扫描凭证验真·共</c><c #0087F1>5</c><c #555555>项</c></f>");
  if (CControlUI* scanning = m_PaintManager.FindControl(L"text_verify_pdf_scanning"))
    scanning->SetText(L"正在扫描：凭证验真");
  if (auto* bar = dynamic_cast<CProgressUI*>(m_PaintManager.FindControl(L"progress_verify_pdf"))) {
    bar->SetValue(0);
    bar->SetVisible(true);
  }
  ShowPdfVerifyView(1);

  // The job is reset only after the running check, so no worker is writing it; FreePdfSignatures
  // drops the last run's records before the counts go to zero.
  FreePdfSignatures(job);
  job.signatureCount = 0;
  job.step = job.signatureIndex = job.stepResult = job.firmSignResult = job.metaResult = 0;
  std::memset(job.signDate, 0, sizeof job.signDate);
  std::memset(job.serialCode, 0, sizeof job.serialCode);
  std::memset(job.verifyCode, 0, sizeof job.verifyCode);
  job.message.Empty();

  for (int step = 0; step < kStepCount; step++) {
    SetPdfStepResult(PDF_STEP_WAITING, step, true);
    SetPdfStepIcon(PDF_STEP_WAITING, step, true);
    SetPdfStepToolTip(L"", step);
  }
  if (CControlUI* show = m_PaintManager.FindControl(L"btn_verify_pdf_show_result")) show->SetVisible(false);

  CControlUI* edit = m_PaintManager.FindControl(L"edit_verify_pdf_select_file");
  std::string path = edit ? WideToAnsi(edit->GetText().GetData()) : std::string();
  // The path is copied only when it fits with its terminator; otherwise pdfPath stays empty and
  // the run ends below as a failed open. An empty edit text returns with step -1 and no thread,
  // leaving every step drawn as waiting.
  job.pdfPath[0] = 0;
  if (path.size() < sizeof job.pdfPath) std::memcpy(job.pdfPath, path.c_str(), path.size() + 1);
  job.step = -1;
  if (path.empty()) return;
  // A run that cannot go on ends at once as one whose file does not open: no step, the message as verdict.
  auto endUnrun = [this, &job](const wchar_t* message) {
    job.message = message;
    job.step = PDF_STEP_DONE;
    job.stepResult = 0;
    // SendMessage runs OnPdfVerifyStep right away with lParam -1. Because step is PDF_STEP_DONE,
    // every step is drawn as "未扫描", and the result timer then shows message as the verdict because
    // no signature was read.
    SendMessage(WM_PDF_VERIFY_STEP, reinterpret_cast<WPARAM>(&job), -1);
  };
  if (path.size() >= sizeof job.pdfPath) {  // never checks a cut path
    endUnrun(L"打开PDF文件失败");
    return;
  }
  // One manual-reset stop event is created on the first run and kept for later ones.
  if (!job.stopEvent) job.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // running is set before the thread exists, so a click or a timer in between already sees the
  // run; it is cleared again when _beginthreadex fails.
  job.running.store(true, std::memory_order_release);
  job.thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, VerifyPdfThread, &job, 0, &job.threadId));
  if (job.thread) return;
  job.running.store(false, std::memory_order_release);
  endUnrun(kPdfSystemCallFailed);
}

void CTavrinWnd::ShowPdfVerifyView(int view) {
  const struct {
    const wchar_t* name;
    int shown[3];  // visible in views 0, 1, 2; -1 left as it is
  } kViews[] = {
      {L"btn_verify_pdf_recheck", {0, 0, 1}},
      {L"horizontal_check_env_bevel", {1, -1, -1}},
      {L"vertical_verify_pdf_bar", {0, -1, -1}},
      {L"text_verify_pdf_scanning", {1, 1, 0}},
      {L"text_verify_pdf_scan_result", {0, 0, 1}},
      {L"text_verify_pdf_progress", {-1, 0, 1}},
  };
  // A view outside 0 to 2 changes nothing. Example: view 2 shows the recheck button, the scan
  // result and the progress text, hides the scanning text, and leaves the bevel and the bar as
  // they are.
  if (view < 0 || view > 2) return;
  for (const auto& v : kViews)
    if (CControlUI* control = m_PaintManager.FindControl(v.name); control && v.shown[view] >= 0)
      control->SetVisible(v.shown[view] == 1);
  if (auto* views = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"verify_pdf_options")))
    views->SelectItem(view);
}

void CTavrinWnd::SetPdfStepResult(int state, int step, bool finished) {
  if (step < 0 || step >= kStepCount) return;
  CControlUI* result = m_PaintManager.FindControl(kSteps[step].result);
  if (!result) return;
  const PdfStepControls& s = kSteps[step];
  // While a step runs, its text reads "正在扫描...". Once it is finished, 1 is success and 0 is
  // failure in the step's own words, 2 and 3 mean expired and unknown on the online check, 100
  // means waiting, and any other state shows "未扫描" unless the online check marks it invalid.
  if (!finished) {
    SetLabel(result, L"", 0x0087F1, L"正在扫描...");
  } else if (state == 1) {
    SetLabel(result, kOkBackground, 0xFFFFFF, s.okText);
  } else if (state == 0) {
    SetLabel(result, kErrorBackground, 0xFFFFFF, s.failText);
  } else if (state == 2) {
    // On steps other than the online check, state 2 shows the plain failure text.
    SetLabel(result, kErrorBackground, 0xFFFFFF, step == PDF_STEP_CHECK_META ? L"失效" : s.failText);
  } else if (state == 3) {
    // State 3 on another step keeps the current text and only switches to the error background and
    // white.
    SetLabel(result, kErrorBackground, 0xFFFFFF, step == PDF_STEP_CHECK_META ? L"未知" : result->GetText().GetData());
  } else if (state == PDF_STEP_WAITING) {
    SetLabel(result, L"", 0x999999, L"等待扫描");
  } else if (step == PDF_STEP_CHECK_META && IsOddMetaState(state, 4)) {
    SetLabel(result, kErrorBackground, 0xFFFFFF, L"无效");
  } else {
    SetLabel(result, L"", 0x999999, L"未扫描");
  }
}

void CTavrinWnd::SetPdfStepIcon(int state, int step, bool finished) {
  if (step < 0 || step >= kStepCount) return;
  CControlUI* icon = m_PaintManager.FindControl(kSteps[step].icon);
  if (!icon) return;
  const PdfStepControls& s = kSteps[step];
  // The icon uses 3 as the lowest odd state, so state 3 on the online check gets the error icon
  // while its text reads "未知"; the same state on other steps keeps the waiting icon.
  if (!finished)
    icon->SetBkImage(s.checking);
  else if (state == 0 || state == 2)
    icon->SetBkImage(s.error);
  else if (state == 1)
    icon->SetBkImage(s.ok);
  else if (state != PDF_STEP_WAITING && step == PDF_STEP_CHECK_META && IsOddMetaState(state, 3))
    icon->SetBkImage(L"pdf/verify_pdf_check_meta_error.png");
  else
    icon->SetBkImage(s.waiting);
}

void CTavrinWnd::SetPdfStepToolTip(const CDuiString& text, int step) {
  if (step < 0 || step >= kStepCount) return;
  CDuiString label;
  // Labels are numbered from 1, so step 0 uses "verify_pdf_step2_label1".
  label.Format(L"verify_pdf_step2_label%d", step + 1);
  for (const wchar_t* name : {kSteps[step].icon, label.GetData(), kSteps[step].result})
    if (CControlUI* control = m_PaintManager.FindControl(name)) control->SetToolTip(text);
}

void CTavrinWnd::OnPdfVerifyStep(WPARAM wParam, LPARAM lParam) {
  auto* job = reinterpret_cast<PdfVerifyJob*>(wParam);
  // Messages for any other job are ignored.
  if (job != &m_pdfVerifyJob) return;
  auto* gif = dynamic_cast<CGifAnimUI*>(m_PaintManager.FindControl(L"verify_gif"));
  auto* bar = dynamic_cast<CProgressUI*>(m_PaintManager.FindControl(L"progress_verify_pdf"));
  CControlUI* percentText = m_PaintManager.FindControl(L"text_verify_pdf_progress");
  // While step is below PDF_STEP_DONE, lParam 0 marks a step as started and 1 as finished; any
  // other case draws the end of the run.
  if ((lParam == 0 || lParam == 1) && job->step < PDF_STEP_DONE) {
    if (job->step == PDF_STEP_READ_SIGN && gif) gif->PlayGif();
    // The generator is reseeded from the clock on each message, so two messages within the same
    // second draw the same number.
    srand(static_cast<unsigned>(time(nullptr)));
    // Progress is 20 per step plus a random 1 to 10, with 10 more once the step is finished: step
    // 2 shows 41 to 50 when it starts and 51 to 60 when done. The online check shows 85 to 94
    // while running, then 100.
    int percent = job->step == PDF_STEP_CHECK_META ? (lParam == 1 ? 100 : 85 + rand() % 10)
                                                    : 20 * job->step + 1 + rand() % 10 + (lParam == 1 ? 10 : 0);
    CDuiString text;
    text.Format(L"%d%%", percent);
    if (percentText) percentText->SetText(text);
    if (bar) bar->SetValue(percent);
    SetPdfStepIcon(job->stepResult, job->step, lParam == 1);
    SetPdfStepResult(job->stepResult, job->step, lParam == 1);
    return;
  }
  if (gif) gif->StopGif();
  if (CControlUI* show = m_PaintManager.FindControl(L"btn_verify_pdf_show_result")) show->SetVisible(true);
  if (CControlUI* recheck = m_PaintManager.FindControl(L"btn_verify_pdf_recheck")) recheck->SetVisible(false);
  if (CControlUI* tip = m_PaintManager.FindControl(L"text_verify_pdf_scan_tip"))
    tip->SetText(L"<f 4><c #555555>已扫描完毕·共</c><c #0087F1>5</c><c #555555>项</c></f>");
  if (CControlUI* scanning = m_PaintManager.FindControl(L"text_verify_pdf_scanning"))
    scanning->SetText(L"凭证已验证完毕");
  if (bar) {
    if (percentText) percentText->SetText(L"100%");
    bar->SetValue(100);
  }
  int first = 0;
  // With lParam -1, the step that was running shows its result with the job's message as its
  // tooltip, and each later step reads "未扫描". When step is PDF_STEP_DONE or negative, all five
  // steps are reset that way.
  if (lParam == -1 && job->step != PDF_STEP_DONE && job->step >= 0) {
    SetPdfStepResult(job->stepResult, job->step, true);
    SetPdfStepIcon(job->stepResult, job->step, true);
    SetPdfStepToolTip(job->message, job->step);
    first = job->step + 1;
  }
  // Only the -1 end marks the untouched steps; the 500 ms timer then draws the verdict in
  // OnPdfResultTimer.
  if (lParam == -1)
    for (int step = first; step < kStepCount; step++) SetPdfStepResult(-1, step, true);
  ::SetTimer(m_hWnd, TIMER_PDF_RESULT, 500, nullptr);
}

// The timer is killed at once, so it fires once per arming. While the worker still runs, it rearms
// and returns, so the verdict is only ever drawn from a finished job.
void CTavrinWnd::OnPdfResultTimer() {
  ::KillTimer(m_hWnd, TIMER_PDF_RESULT);
  if (!m_PaintManager.FindControl(L"verify_pdf_options")) return;
  PdfVerifyJob& job = m_pdfVerifyJob;
  // After a failed chain check the worker still verifies the signatures silently: read them once it ended.
  if (job.running.load(std::memory_order_acquire)) {
    ::SetTimer(m_hWnd, TIMER_PDF_RESULT, 500, nullptr);
    return;
  }
  if (CControlUI* bar = m_PaintManager.FindControl(L"progress_verify_pdf")) bar->SetVisible(false);
  if (CControlUI* scanning = m_PaintManager.FindControl(L"text_verify_pdf_scanning")) scanning->SetVisible(false);
  if (CControlUI* recheck = m_PaintManager.FindControl(L"btn_verify_pdf_recheck")) recheck->SetVisible(true);
  ShowPdfSubmitInfo();

  bool pass = true;
  CControlUI* line = m_PaintManager.FindControl(L"hlayout_signer_text_result");
  CControlUI* verdict = m_PaintManager.FindControl(L"verifypdf_text_result");
  CDuiString verdictText;
  // If there is no signature, the run stopped before the integrity step, or there are no records,
  // the verdict is the job's message and the check fails.
  if (job.signatureCount < 1 || job.step < 2 || !job.signatures) {
    pass = false;
    if (line) line->SetVisible(false);
    verdictText.Format(kVerdictFormat, job.message.GetData());
  } else {
    auto* list = dynamic_cast<CListUI*>(m_PaintManager.FindControl(L"list_verifypdf"));
    if (list) list->RemoveAll();
    // n counts the signatures the firm signed, i those with a valid chain and j the intact ones;
    // i, j and the rows are collected only when metaResult is not negative. pass needs
    // PDF_META_VALID, and every firm signature must be valid and intact.
    int n = 0, i = 0, j = 0;
    for (int k = 0; k < job.signatureCount; k++) {
      const PdfSignatureRecord& record = job.signatures[k];
      if (!record.firmSigned) continue;
      n++;
      if (job.metaResult < 0) continue;
      j += record.intact ? 1 : 0;
      i += record.chainValid ? 1 : 0;
      pass = pass && job.metaResult == PDF_META_VALID && record.chainValid && record.intact;
      if (list)
        list->Add(CreatePdfSignatureRow(AnsiToWide(record.fieldName).c_str(), AnsiToWide(record.signTime).c_str(), k,
                                        AnsiToWide(record.signerUnit).c_str(), record.chainValid && record.intact));
    }
    if (job.metaResult < 0) pass = false;
    if (line) {
      // The signer line appears only for two or more signatures and gives the firm's count among
      // them.
      if (job.signatureCount >= 2) {
        CDuiString count;
        count.Format(L"该文件中含有%d个电子签章，其中由Orvandel签发的电子签章有%d个", job.signatureCount, n);
        if (CControlUI* signers = m_PaintManager.FindControl(L"pdfsigner_text_result")) signers->SetText(count);
      }
      line->SetVisible(job.signatureCount >= 2);
    }
    CDuiString text;
    // At -100 or below, such as after a failed request, the job's message is the verdict.
    if (job.metaResult <= -100) {
      text = job.message;
    } else if (n == 0) {
      text = L"该文件不含有Orvandel签发的签名信息";
    } else if (n == i && n == j) {
      text = L"Orvandel签名信息有效，";
      text += job.metaResult == PDF_META_VALID     ? L"且电子凭证有效"
              : job.metaResult == PDF_META_EXPIRED ? L"但电子凭证失效"
              : job.metaResult == PDF_META_UNKNOWN ? L"且电子凭证有效性未知"
                                                   : L"但电子凭证无效";
    } else if (n == i) {
      // Example: n = 2 with i = 2 and j = 1 means every chain is valid but one signature is not
      // intact.
      text = L"Orvandel签名信息有效，但电子凭证自签名后已被更改或损坏";
    } else if (n == j) {
      text = L"Orvandel签名信息无效，电子凭证未被更改";
    } else {
      text = L"至少存在一个Orvandel签名信息无效，且电子凭证自签名后已被更改或损坏";
    }
    verdictText.Format(kVerdictFormat, text.GetData());
  }
  if (verdict) verdict->SetText(verdictText);
  if (auto* gif = dynamic_cast<CGifAnimUI*>(m_PaintManager.FindControl(L"verify_gif"))) {
    gif->SetFixedWidth(74);
    gif->SetFixedHeight(74);
    gif->SetPadding({24, 35, 0, 0});
    gif->SetAttribute(L"bkimage", pass ? L"pdf/verify_pdf_result_ok.png" : L"pdf/verify_pdf_result_error.png");
  }
  if (CControlUI* caption = m_PaintManager.FindControl(L"text_verify_pdf_scan_result")) {
    // A failed check reads as unknown only when the online result was unknown.
    caption->SetText(pass                                         ? L"已完成凭证验真·检验通过"
                     : job.metaResult == PDF_META_UNKNOWN ? L"已完成凭证验真·检验结果未知"
                                                          : L"已完成凭证验真·检验未通过");
    caption->SetVisible(true);
  }
  ShowPdfVerifyView(2);
  // The report waits for the centre: on a thread, so the window shows the result and answers meanwhile.
  StartPdfVerifyReport(m_hWnd, job.pdfPath, pass ? 1 : 0);
}

// Reuses the progress text, which view 2 shows. It writes the submit time with unpadded fields, so
// 9:05:03 reads 9时5分3秒, and adds the local address when GetLocalIpAddress returns one.
void CTavrinWnd::ShowPdfSubmitInfo() {
  CControlUI* percent = m_PaintManager.FindControl(L"text_verify_pdf_progress");
  if (!percent) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  CDuiString when, line;
  when.Format(L"%04d年%d月%d日%d时%d分%d秒", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  std::wstring address = AnsiToWide(GetLocalIpAddress());
  if (address.empty())
    line.Format(L"您于%s提交该文档", when.GetData());
  else
    line.Format(L"您于%s提交该文档，IP地址%s", when.GetData(), address.c_str());
  percent->SetText(line);
}
