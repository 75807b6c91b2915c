// CProgressUI (value between min and max, drawn with foreimage or forecolor) and CGifAnimUI.
#pragma once

#include <memory>

#include "UILabel.h"

namespace DuiLib {

// Only held through a shared pointer here, so no full definition is needed.
struct TImageData;

// The value may lie outside [min, max]; painting clamps it. The setters do not order min and max,
// and the bar draws nothing while max <= min.
class CProgressUI : public CLabelUI {
 public:
  CProgressUI();
  LPCTSTR GetClass() const override { return L"ProgressUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool IsHorizontal() const { return m_bHorizontal; }
  void SetHorizontal(bool bHorizontal = true) { m_bHorizontal = bHorizontal; Invalidate(); }
  int GetMinValue() const { return m_nMin; }
  void SetMinValue(int nMin) { m_nMin = nMin; Invalidate(); }
  int GetMaxValue() const { return m_nMax; }
  void SetMaxValue(int nMax) { m_nMax = nMax; Invalidate(); }
  int GetValue() const { return m_nValue; }
  void SetValue(int nValue);
  void SetForeImage(LPCTSTR s) { m_sForeImage = s; Invalidate(); }
  void SetForeColor(DWORD c) { m_dwForeColor = c; Invalidate(); }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(cairo_t* cr) override;

 protected:
  // True fills from left to right; false fills from the bottom up.
  bool m_bHorizontal = true;
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
  // 0 means no colour fill, only the fore image if one is set.
  DWORD m_dwForeColor = 0;
  CDuiString m_sForeImage;
};

// Plays the frames of its bkimage GIF on a kit timer.
class CGifAnimUI : public CControlUI {
 public:
  ~CGifAnimUI() override;
  LPCTSTR GetClass() const override { return L"GifAnimUI"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoInit() override;
  void SetVisible(bool bVisible = true) override;
  void SetBkImage(LPCTSTR pStrImage) override;
  void SetAutoPlay(bool bIsAuto = true) { m_bAutoPlay = bIsAuto; }
  bool IsAutoPlay() const { return m_bAutoPlay; }
  void PlayGif();
  void PauseGif();
  void StopGif();
  bool IsPlaying() const { return m_bPlaying; }
  int GetFrameCount() const;
  int GetCurrentFrame() const { return m_nFrame; }
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkImage(cairo_t* cr) override;

 private:
  // Timer id used with this control as its target; the destructor and PauseGif kill it.
  static const UINT kFrameTimer = 100;
  void Load();
  void ScheduleNext();

  // Null until the first play, and reset whenever bkimage changes.
  std::shared_ptr<TImageData> m_image;
  // On by default, so DoInit starts playback.
  bool m_bAutoPlay = true;
  bool m_bPlaying = false;
  // Index into the image's frames and delays; StopGif resets it to 0.
  int m_nFrame = 0;
};

}  // namespace DuiLib
