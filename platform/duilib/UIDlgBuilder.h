// CDialogBuilder: builds a control tree from a skin (XML from the resource zip or folder, or XML text).
#pragma once

#include "UIControl.h"

class TiXmlElement;

namespace DuiLib {

class CDialogBuilder {
 public:
  // xml: a skin file name, or the XML itself when it starts with '<'. Returns the first control of the
  // skin, or null (with the reason on stderr) for a missing or malformed skin. The tree is not attached;
  // its controls join the manager in AttachDialog (or when added to an attached container).
  CControlUI* Create(LPCTSTR xml, LPCTSTR type = nullptr, IDialogBuilderCallback* pCallback = nullptr,
                     CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
  CControlUI* Create(LPCTSTR xml, UINT type, IDialogBuilderCallback* pCallback = nullptr,
                     CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr) {
    (void)type;  // the resource type of a numbered skin; skins here are named
    return Create(xml, static_cast<LPCTSTR>(nullptr), pCallback, pManager, pParent);
  }
  // Builds from the skin passed to the last Create again (menus rebuild themselves this way).
  CControlUI* Create(IDialogBuilderCallback* pCallback = nullptr, CPaintManagerUI* pManager = nullptr,
                     CControlUI* pParent = nullptr);
  const CDuiString& GetLastError() const { return m_sError; }

  // A control for a built-in tag name (compared without regard to case), or null.
  static CControlUI* CreateBuiltin(LPCTSTR pstrClass);

 private:
  // The controls of e and its following siblings (of e alone when single), added to pParent.
  CControlUI* Parse(TiXmlElement* e, bool single, CControlUI* pParent, int depth);
  void ApplyWindow(TiXmlElement* root);

  CDuiString m_sXml;
  CDuiString m_sName;  // for messages
  CDuiString m_sError;
  IDialogBuilderCallback* m_pCallback = nullptr;
  CPaintManagerUI* m_pManager = nullptr;
};

}  // namespace DuiLib
