/*
 * Provides two controls. CProgressUI fills the share of its rectangle given by value within [min,
 * max] with a colour and/or an image. CGifAnimUI cycles through the frames of its bkimage on a
 * paint-manager timer, loading the image the first time it plays and invalidating once per frame.
 * PlayGif, PauseGif and StopGif share m_bPlaying, m_nFrame and the single kFrameTimer.
 * ScheduleNext re-arms that timer for each frame with that frame's delay.
 */
#include "UIProgress.h"

#include <algorithm>
#include <cwchar>

#include "UIManager.h"
#include "UIRender.h"
#include "UIResource.h"
#include "UIUtil.h"

namespace DuiLib {

// Centres the label's single-line text over the bar.
CProgressUI::CProgressUI() { m_uTextStyle = DT_SINGLELINE | DT_CENTER | DT_VCENTER; }

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"Progress") == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}

void CProgressUI::SetValue(int nValue) {
  // An unchanged value causes no repaint.
  if (m_nValue == nValue) return;
  m_nValue = nValue;
  Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n(pstrName);
  DWORD c = 0;
  if (n == L"foreimage") SetForeImage(pstrValue);
  else if (n == L"forecolor") { if (ParseColor(pstrValue, c)) SetForeColor(c); }
  else if (n == L"hor") SetHorizontal(ParseBool(pstrValue));
  else if (n == L"min") SetMinValue(ParseInt(pstrValue));
  else if (n == L"max") SetMaxValue(ParseInt(pstrValue));
  else if (n == L"value") SetValue(ParseInt(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CProgressUI::PaintStatusImage(cairo_t* cr) {
  // An empty or inverted range draws nothing, which also avoids a zero divisor below.
  if (m_nMax <= m_nMin) return;
  int value = std::clamp(m_nValue, m_nMin, m_nMax);
  int w = GetWidth(), h = GetHeight();
  RECT part{0, 0, w, h};
  // Computed in 64 bits to avoid overflow. Example: range 0..100, value 30, width 200 gives right
  // = 60; height 50 vertically gives top = 35, filling from the bottom.
  long long done = static_cast<long long>(value) - m_nMin, span = static_cast<long long>(m_nMax) - m_nMin;
  if (m_bHorizontal) part.right = static_cast<LONG>(done * w / span);
  else part.top = h - static_cast<LONG>(done * h / span);
  // A value at the minimum gives an empty part and draws nothing.
  if (part.right <= part.left || part.bottom <= part.top) return;
  if (m_dwForeColor)
    CRenderEngine::DrawColor(cr, RECT{m_rcItem.left + part.left, m_rcItem.top + part.top,
                                      m_rcItem.left + part.right, m_rcItem.top + part.bottom}, m_dwForeColor);
  if (!m_sForeImage.IsEmpty()) {
    CDuiString image = m_sForeImage;
    // A bare file name is wrapped as file='…' so that a dest attribute can be appended; dest is
    // relative to the control's rectangle.
    if (image.Find(L'=') < 0) image = CDuiString(L"file='") + m_sForeImage + L"'";
    CDuiString dest;
    dest.Format(L" dest='%d,%d,%d,%d'", part.left, part.top, part.right, part.bottom);
    DrawImage(cr, image + dest);
  }
}

// Stops the timer so that it does not fire for a destroyed control.
CGifAnimUI::~CGifAnimUI() {
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
}

LPVOID CGifAnimUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"GifAnim") == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

// The file comes from the bkimage string; an empty or unparsable string leaves no image, so the
// frame count is 0.
void CGifAnimUI::Load() {
  std::wstring file = CRenderEngine::ImageFileOf(m_sBkImage);
  m_image = file.empty() ? nullptr : resource::LoadImage(file.c_str());
}

int CGifAnimUI::GetFrameCount() const { return m_image ? static_cast<int>(m_image->frames.size()) : 0; }

// The frames are decoded when the animation first plays (or the painting draws one), not when the control
// is built: a page not shown holds none.
void CGifAnimUI::DoInit() {
  if (m_bAutoPlay) PlayGif();
}

// Hiding stops playback and rewinds to frame 0; showing again restarts only with autoplay.
void CGifAnimUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  if (!bVisible) StopGif();
  else if (m_bAutoPlay) PlayGif();
}

void CGifAnimUI::SetBkImage(LPCTSTR pStrImage) {
  // Remembers whether the animation was playing and drops the cached image, so the next PlayGif
  // loads the new file.
  if (m_sBkImage == pStrImage) return;
  bool playing = m_bPlaying;
  StopGif();
  CControlUI::SetBkImage(pStrImage);
  m_image.reset();
  if (m_pManager && (playing || m_bAutoPlay)) PlayGif();
}

void CGifAnimUI::ScheduleNext() {
  // With one frame or none, no timer is set and the image stays still.
  if (!m_pManager || GetFrameCount() < 2) return;
  int delay = m_image->delays[m_nFrame];
  // Killing the timer first keeps at most one frame timer pending; each delay has a floor of 20.
  m_pManager->KillTimer(this, kFrameTimer);
  m_pManager->SetTimer(this, kFrameTimer, static_cast<UINT>(std::max(20, delay)));
}

void CGifAnimUI::PlayGif() {
  if (m_bPlaying) return;
  // Loads only once attached to a paint manager, since timers need one.
  if (!m_image && m_pManager) Load();
  m_bPlaying = true;
  ScheduleNext();
}

void CGifAnimUI::PauseGif() {
  m_bPlaying = false;
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
}

void CGifAnimUI::StopGif() {
  PauseGif();
  m_nFrame = 0;
  Invalidate();
}

void CGifAnimUI::DoEvent(TEventUI& event) {
  // Frame timer events are consumed here. The frame wraps by the frame count: with 3 frames,
  // 0→1→2→0.
  if (event.Type == UIEVENT_TIMER && event.wParam == kFrameTimer) {
    if (m_bPlaying && GetFrameCount() > 0) {
      m_nFrame = (m_nFrame + 1) % GetFrameCount();
      Invalidate();
      ScheduleNext();
    }
    return;
  }
  CControlUI::DoEvent(event);
}

void CGifAnimUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring n(pstrName);
  if (n == L"bkimage") SetBkImage(pstrValue);
  else if (n == L"autoplay") SetAutoPlay(ParseBool(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CGifAnimUI::PaintBkImage(cairo_t* cr) {
  // Draws the current frame index; DrawImageString clamps it to the frames of the image it loads.
  CRenderEngine::DrawImageString(cr, m_pManager, m_rcItem, m_sBkImage, m_nFrame);
}

}  // namespace DuiLib
