/*
 * Builds a tree of controls from an XML skin, given either inline (text starting with '<') or as a
 * resource name. Create loads the bytes and rejects nesting deeper than kMaxXmlDepth with a
 * pre-scan before TinyXML parses. It applies a Window root's attributes, fonts and default
 * attribute lists to the manager, then Parse walks the elements recursively. Each element becomes
 * a built-in or callback-made control, receives default and then own attributes, builds its
 * children and is added to its parent container. Two thread-local counters shared by nested
 * builders cap include nesting and the number of controls per top-level build.
 */
#include "UIDlgBuilder.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "UIButton.h"
#include "UIContainer.h"
#include "UIEdit.h"
#include "UILabel.h"
#include "UIList.h"
#include "UIManager.h"
#include "UIProgress.h"
#include "UIResource.h"
#include "UIUtil.h"

namespace DuiLib {

namespace {

const int kMaxDepth = 64;
const int kMaxIncludes = 8;       // nested <Include>s; a skin that includes itself stops here
const int kMaxControls = 20000;   // controls and includes one top-level build may make
const int kMaxXmlDepth = 4 * kMaxDepth;  // beyond this TinyXML's recursive parser is not trusted

// The <Include> depth currently being expanded on this thread. Zero means the next Create is a
// top-level build and resets the budget.
thread_local int t_includes = 0;
// The controls and include instances left for the current top-level build. The value -1 means the
// limit was hit and already reported, which silences further warnings.
thread_local int t_budget = 0;

// Nesting depth of the elements in xml, skipping comments, CDATA, declarations and quoted values.
int XmlDepth(const std::string& xml) {
  // Opening tags count up, closing tags count down, and self-closing tags are not counted. For
  // example, "<a><b/><c></c></a>" gives 2. A tag's end is searched for outside quotes, so a '>'
  // inside an attribute value does not end it.
  int depth = 0, deepest = 0;
  for (size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] != '<') continue;
    auto skipTo = [&](const char* end) {
      size_t e = xml.find(end, i);
      // Leaves i on the terminator's last character so that the loop's ++i resumes just after it.
      // An unterminated block runs to the end of the input.
      i = e == std::string::npos ? xml.size() : e + std::strlen(end) - 1;
    };
    if (xml.compare(i, 4, "<!--") == 0) { skipTo("-->"); continue; }
    if (xml.compare(i, 9, "<![CDATA[") == 0) { skipTo("]]>"); continue; }
    if (i + 1 < xml.size() && (xml[i + 1] == '?' || xml[i + 1] == '!')) { skipTo(">"); continue; }
    bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
    char quote = 0;
    size_t j = i + 1;
    for (; j < xml.size(); ++j) {
      if (quote) { if (xml[j] == quote) quote = 0; }
      else if (xml[j] == '"' || xml[j] == '\'') quote = xml[j];
      else if (xml[j] == '>') break;
    }
    // For "<b/>", the character before '>' is '/', so the tag counts as empty. A tag with no
    // closing '>' counts as opening.
    bool empty = j < xml.size() && xml[j - 1] == '/';
    if (closing) --depth;
    else if (!empty) deepest = std::max(deepest, ++depth);
    i = j;
  }
  return deepest;
}

// Tags compare case-insensitively, so <button> matches the "Button" entry.
bool SameNoCase(const wchar_t* a, const wchar_t* b) { return CDuiString(a).CompareNoCase(b) == 0; }

std::wstring Attr(TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  // A missing attribute reads as an empty string. This is why callers test for emptiness to apply
  // defaults such as count 1 or font size 12.
  return v ? FromUtf8(v) : std::wstring();
}

}  // namespace

CControlUI* CDialogBuilder::CreateBuiltin(LPCTSTR c) {
  struct Entry {
    const wchar_t* tag;
    CControlUI* (*make)();
  };
  // The lookup is a linear, case-insensitive scan of a static table of factory functions. An
  // unknown tag returns null, which gives the callback its turn.
  static const Entry kTags[] = {
      {L"Control", [] { return static_cast<CControlUI*>(new CControlUI); }},
      {L"Container", [] { return static_cast<CControlUI*>(new CContainerUI); }},
      {L"VerticalLayout", [] { return static_cast<CControlUI*>(new CVerticalLayoutUI); }},
      {L"HorizontalLayout", [] { return static_cast<CControlUI*>(new CHorizontalLayoutUI); }},
      {L"TabLayout", [] { return static_cast<CControlUI*>(new CTabLayoutUI); }},
      {L"Label", [] { return static_cast<CControlUI*>(new CLabelUI); }},
      {L"Text", [] { return static_cast<CControlUI*>(new CTextUI); }},
      {L"Button", [] { return static_cast<CControlUI*>(new CButtonUI); }},
      {L"Option", [] { return static_cast<CControlUI*>(new COptionUI); }},
      {L"CheckBox", [] { return static_cast<CControlUI*>(new CCheckBoxUI); }},
      {L"Edit", [] { return static_cast<CControlUI*>(new CEditUI); }},
      {L"RichEdit", [] { return static_cast<CControlUI*>(new CRichEditUI); }},
      {L"Progress", [] { return static_cast<CControlUI*>(new CProgressUI); }},
      {L"GifAnim", [] { return static_cast<CControlUI*>(new CGifAnimUI); }},
      {L"List", [] { return static_cast<CControlUI*>(new CListUI); }},
      {L"ListHeader", [] { return static_cast<CControlUI*>(new CListHeaderUI); }},
      {L"ListHeaderItem", [] { return static_cast<CControlUI*>(new CListHeaderItemUI); }},
      {L"ListContainerElement", [] { return static_cast<CControlUI*>(new CListContainerElementUI); }},
      {L"ListLabelElement", [] { return static_cast<CControlUI*>(new CListLabelElementUI); }},
      {L"TreeView", [] { return static_cast<CControlUI*>(new CTreeViewUI); }},
      {L"TreeNode", [] { return static_cast<CControlUI*>(new CTreeNodeUI); }},
  };
  for (const auto& e : kTags)
    if (SameNoCase(c, e.tag)) return e.make();
  return nullptr;
}

CControlUI* CDialogBuilder::Create(LPCTSTR xml, LPCTSTR, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
  // Only the skin string is stored; the second parameter is ignored.
  m_sXml = xml;
  return Create(pCallback, pManager, pParent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
  m_pCallback = pCallback;
  m_pManager = pManager;
  m_sError.Empty();
  std::string bytes;
  CDuiString name = m_sXml;
  m_sName = name;
  // Text starting with '<' is inline XML. It is converted to UTF-8, and the name used in messages
  // becomes "(inline skin)".
  if (!name.IsEmpty() && name[0] == L'<') {
    bytes = ToUtf8(name);
    name = L"(inline skin)";
    m_sName = name;
  } else if (!resource::Load(name, bytes)) {
    m_sError = CDuiString(L"skin not found: ") + name;
    std::fprintf(stderr, "duilib: %s\n", ToUtf8(m_sError).c_str());
    return nullptr;
  }
  if (XmlDepth(bytes) > kMaxXmlDepth) {
    m_sError.Format(L"malformed skin %s: nests too deep", name.GetData());
    std::fprintf(stderr, "duilib: %s\n", ToUtf8(m_sError).c_str());
    return nullptr;
  }
  // Only a top-level build resets the budget, so nested includes draw on what remains of it.
  if (t_includes == 0) t_budget = kMaxControls;
  TiXmlDocument doc;
  doc.Parse(bytes.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error() || !doc.RootElement()) {
    m_sError.Format(L"malformed skin %s: %s (line %d)", name.GetData(),
                    FromUtf8(doc.ErrorDesc() && *doc.ErrorDesc() ? doc.ErrorDesc() : "no root element").c_str(), doc.ErrorRow());
    std::fprintf(stderr, "duilib: %s\n", ToUtf8(m_sError).c_str());
    return nullptr;
  }
  TiXmlElement* root = doc.RootElement();
  if (SameNoCase(FromUtf8(root->Value()).c_str(), L"Window")) {
    ApplyWindow(root);
    // The Window's child elements are parsed as siblings. Font and Default were consumed by
    // ApplyWindow and are skipped by Parse. With no parent, the first control made is the result
    // and parsing stops there.
    return Parse(root->FirstChildElement(), false, pParent, 0);
  }
  // A skin whose root is a control: parsed as the single child of an imaginary window.
  return Parse(root, true, pParent, 0);
}

void CDialogBuilder::ApplyWindow(TiXmlElement* root) {
  if (!m_pManager) return;
  for (TiXmlAttribute* a = root->FirstAttribute(); a; a = a->Next()) {
    std::wstring n = FromUtf8(a->Name()), v = FromUtf8(a->Value());
    DWORD c = 0;
    if (n == L"size") { SIZE s = ParseSize(v.c_str()); m_pManager->SetInitSize(s.cx, s.cy); }
    else if (n == L"sizebox") m_pManager->SetSizeBox(ParseRect(v.c_str()));
    else if (n == L"caption") m_pManager->SetCaptionRect(ParseRect(v.c_str()));
    else if (n == L"roundcorner") { SIZE s = ParseSize(v.c_str()); m_pManager->SetRoundCorner(s.cx, s.cy); }
    else if (n == L"mininfo") { SIZE s = ParseSize(v.c_str()); m_pManager->SetMinInfo(s.cx, s.cy); }
    else if (n == L"maxinfo") { SIZE s = ParseSize(v.c_str()); m_pManager->SetMaxInfo(s.cx, s.cy); }
    else if (n == L"defaultfontcolor") { if (ParseColor(v.c_str(), c)) m_pManager->SetDefaultFontColor(c); }
    else if (n == L"disabledfontcolor") { if (ParseColor(v.c_str(), c)) m_pManager->SetDefaultDisabledColor(c); }
    else if (n == L"linkfontcolor") { if (ParseColor(v.c_str(), c)) m_pManager->SetDefaultLinkFontColor(c); }
    else if (n == L"linkhoverfontcolor") { if (ParseColor(v.c_str(), c)) m_pManager->SetDefaultLinkHoverFontColor(c); }
    else if (n == L"selectedcolor") { if (ParseColor(v.c_str(), c)) m_pManager->SetDefaultSelectedBkColor(c); }
  }
  int nextFont = 0;
  for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    std::wstring tag = FromUtf8(e->Value());
    if (SameNoCase(tag.c_str(), L"Font")) {
      std::wstring id = Attr(e, "id");
      // A Font without an id takes the previous id plus one, starting from 0. Fonts with no id,
      // then id 5, then no id get 0, 5 and 6.
      int fid = id.empty() ? nextFont : ParseCoord(id.c_str());
      nextFont = fid + 1;
      std::wstring face = Attr(e, "name");
      int size = Attr(e, "size").empty() ? 12 : ParseCoord(Attr(e, "size").c_str());
      bool bold = ParseBool(Attr(e, "bold").c_str()), underline = ParseBool(Attr(e, "underline").c_str()),
           italic = ParseBool(Attr(e, "italic").c_str());
      m_pManager->AddFont(fid, face.c_str(), size, bold, underline, italic);
      // A default font is registered by id and is also made the manager's default.
      if (ParseBool(Attr(e, "default").c_str())) m_pManager->SetDefaultFont(face.c_str(), size, bold, underline, italic);
    } else if (SameNoCase(tag.c_str(), L"Default")) {
      m_pManager->AddDefaultAttributeList(Attr(e, "name").c_str(), Attr(e, "value").c_str());
    }
  }
}

CControlUI* CDialogBuilder::Parse(TiXmlElement* e, bool single, CControlUI* pParent, int depth) {
  // Past kMaxDepth this call returns null, so this element and its later siblings are dropped.
  if (depth > kMaxDepth) {
    std::fprintf(stderr, "duilib: skin %s nests too deep\n", ToUtf8(m_sName).c_str());
    return nullptr;
  }
  CControlUI* first = nullptr;
  for (; e; e = single ? nullptr : e->NextSiblingElement()) {
    std::wstring tag = FromUtf8(e->Value());
    if (SameNoCase(tag.c_str(), L"Font") || SameNoCase(tag.c_str(), L"Default") ||
        SameNoCase(tag.c_str(), L"Image") || SameNoCase(tag.c_str(), L"Window"))
      continue;
    if (SameNoCase(tag.c_str(), L"Include")) {
      if (t_includes >= kMaxIncludes) {  // a loop of includes: the rest of the build is dropped
        std::fprintf(stderr, "duilib: skin %s: includes nest too deep\n", ToUtf8(m_sName).c_str());
        t_budget = -1;
        break;
      }
      // A missing count means 1, at most 100 instances are made, and each instance spends one
      // budget unit. Each instance uses a fresh builder with the same callback, manager and
      // parent, so included controls attach directly to the current parent. A count of 0 or less
      // makes nothing.
      int count = Attr(e, "count").empty() ? 1 : ParseInt(Attr(e, "count").c_str());
      ++t_includes;
      for (int i = 0; i < count && i < 100 && t_budget > 0; ++i, --t_budget) {
        CDialogBuilder sub;
        CControlUI* c = sub.Create(Attr(e, "source").c_str(), nullptr, m_pCallback, m_pManager, pParent);
        // first keeps the first non-null result among the instances.
        if (!first) first = c;
      }
      --t_includes;
      continue;
    }
    if (t_budget <= 0) {
      // The warning prints once, when the budget reaches exactly 0. Setting -1 then makes every
      // outer level break without a further message.
      if (t_budget == 0)
        std::fprintf(stderr, "duilib: skin %s: too many controls, the rest skipped\n", ToUtf8(m_sName).c_str());
      t_budget = -1;
      break;
    }
    CControlUI* control = CreateBuiltin(tag.c_str());
    // Built-in tags take precedence over controls offered by the callback.
    if (!control && m_pCallback) control = m_pCallback->CreateControl(tag.c_str());
    if (!control) {
      std::fprintf(stderr, "duilib: skin %s: unknown control <%s> skipped\n", ToUtf8(m_sName).c_str(),
                   ToUtf8(tag.c_str()).c_str());
      continue;
    }
    // Only a control that was actually created costs budget; skipped unknown tags are free.
    --t_budget;
    if (m_pManager) {
      // Defaults for the tag are applied first, so the element's own attributes override them.
      if (LPCTSTR defaults = m_pManager->GetDefaultAttributeList(tag.c_str())) control->ApplyAttributeList(defaults);
    }
    for (TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
      control->SetAttribute(FromUtf8(a->Name()).c_str(), FromUtf8(a->Value()).c_str());
    // Children are built and attached before the control itself joins its parent; the recursive
    // call's result is not used.
    if (e->FirstChildElement()) Parse(e->FirstChildElement(), false, control, depth + 1);
    if (pParent) {
      auto* container = dynamic_cast<CContainerUI*>(pParent);
      // When the parent is not a container or Add refuses the control, the control is deleted and
      // parsing goes on with the next sibling.
      if (!container || !container->Add(control)) {
        std::fprintf(stderr, "duilib: skin %s: <%s> cannot hold children\n", ToUtf8(m_sName).c_str(),
                     ToUtf8(pParent->GetClass()).c_str());
        delete control;
        continue;
      }
    }
    if (!first) first = control;
    // With no parent, only the first control is built; later sibling elements are not visited.
    if (!pParent) break;  // a skin has one root control
  }
  return first;
}

}  // namespace DuiLib
