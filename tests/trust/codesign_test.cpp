// Code signatures: the trailer made by layer::SignCode and build/bin/codesign, checked by WinVerifyTrust
// against the prefix's TrustedPublisher store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "layer/paths.h"
#include "layer/trust.h"
#include "layer/x509.h"
#include "prefix_fixture.h"
#include "run_tool.h"
#include "windows.h"

namespace {

using tavrin::test::ReadFileBytes;
using tavrin::test::RunTool;
using tavrin::test::WriteFileBytes;

// Builds the path of a fixture file under the source tree; TAVRIN_SOURCE_DIR is read with no
// fallback, so the test environment must set it.
std::string Pki(const std::string& name) {
  return std::string(getenv("TAVRIN_SOURCE_DIR")) + "/tests/fixtures/center/pki/" + name;
}

// Adds a fixture certificate to the named store. The ASSERT ends only this helper when the add
// fails, so the calling test goes on and fails at its later expectations instead.
void Trust(const wchar_t* store, const std::string& pem) {
  std::string error;
  ASSERT_TRUE(layer::AddCertificateToStore(store, true, ReadFileBytes(Pki(pem)), &error))
      << error;
}

// Signs content with the fixture pair "<cert>.pem" and "<cert>-key.pem". A failed sign is recorded
// by EXPECT_TRUE and whatever is in out is still returned, so case tables can call this inside
// their initialisers.
std::string Signed(const std::string& content, const std::string& cert = "codesign") {
  std::string out, error;
  EXPECT_TRUE(layer::SignCode(content, ReadFileBytes(Pki(cert + ".pem")), ReadFileBytes(Pki(cert + "-key.pem")), &out,
                              &error))
      << error;
  return out;
}

// Runs a verify and then a close on the same WINTRUST_DATA and returns only the verify result; the
// close releases the state the verify left. Passing an open handle in file lets a test verify a
// file that is already open.
LONG VerifyPath(const std::wstring& path, GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2, HANDLE file = nullptr) {
  WINTRUST_FILE_INFO info{sizeof(info), path.c_str(), file, nullptr};
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  LONG result = WinVerifyTrust(nullptr, &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(nullptr, &action, &data);
  return result;
}

// Every call overwrites the same subject.exe in the prefix, so the cases of one test are checked
// one after another at the same path.
LONG VerifyBytes(const std::string& bytes) {
  std::string path = tavrin::test::Prefix() + "/subject.exe";
  WriteFileBytes(path, bytes);
  return VerifyPath(layer::ToWindowsPath(path));
}

// The explicit length 18 keeps the embedded zero bytes, which would otherwise end the string after
// three bytes. With 70000 filler bytes the content is 70018 bytes long, so offset 100 lies inside
// it and offset kContent.size() is where the signature trailer begins.
const std::string kContent = std::string("MZ\x90\0\3\0demo program", 18) + std::string(70000, 'x');

TEST(CodeSign, ResultOfEachKindOfFile) {
  Trust(L"TrustedPublisher", "codesign-ca.pem");
  std::string good = Signed(kContent);
  std::string tampered = good;
  // One flipped bit inside the content leaves the signature readable, which is why this case
  // expects a digest mismatch rather than no signature.
  tampered[100] ^= 1;
  std::string longLength = good;
  // Overwrites two bytes among the trailer's last twelve; the case table names this a length
  // beyond the file and expects the file to count as unsigned.
  longLength[good.size() - 12] = '\xff';
  longLength[good.size() - 9] = '\x7f';
  std::string garbled = good;
  // Overwrites the first 40 bytes after the content, leaving the content as signed but the
  // signature unreadable.
  for (size_t i = kContent.size(); i < kContent.size() + 40; ++i) garbled[i] = 'g';
  std::string appended = good + "tail";

  struct Case {
    const char* what;
    std::string bytes;
    LONG expected;
  } cases[] = {
      {"signed", good, 0},
      {"empty", "", TRUST_E_NOSIGNATURE},
      {"unsigned", kContent, TRUST_E_NOSIGNATURE},
      {"only the magic", std::string(layer::kCodeSignMagic), TRUST_E_NOSIGNATURE},
      {"content changed", tampered, TRUST_E_BAD_DIGEST},
      {"length beyond the file", longLength, TRUST_E_NOSIGNATURE},
      {"signature garbled", garbled, TRUST_E_NOSIGNATURE},
      {"bytes after the trailer", appended, TRUST_E_NOSIGNATURE},
      {"another publisher", Signed(kContent, "other-codesign"), CERT_E_UNTRUSTEDROOT},
      {"signed twice", Signed(good), 0},
  };
  // Each case's name is printed with any mismatch, so one failing case does not hide the others.
  for (const auto& c : cases) EXPECT_EQ(VerifyBytes(c.bytes), c.expected) << c.what;
}

// The first expectation requires a store without codesign-ca. Adding it to ROOT leaves the result
// unchanged; only its addition to TrustedPublisher makes the same file verify.
TEST(CodeSign, TrustComesFromThePublisherStoreOnly) {
  std::string good = Signed(kContent);
  EXPECT_EQ(VerifyBytes(good), CERT_E_UNTRUSTEDROOT);
  Trust(L"ROOT", "codesign-ca.pem");  // a root for servers is no publisher
  EXPECT_EQ(VerifyBytes(good), CERT_E_UNTRUSTEDROOT);
  Trust(L"TrustedPublisher", "codesign-ca.pem");
  EXPECT_EQ(VerifyBytes(good), 0);

  // A certificate of a trusted root that is meant for servers, not for code.
  Trust(L"TrustedPublisher", "demo-ca.pem");
  // With demo-ca trusted as a publisher the chain reaches a trusted root, so CERT_E_WRONG_USAGE
  // rather than CERT_E_UNTRUSTEDROOT shows that the signer's usage is checked apart from its root.
  EXPECT_EQ(VerifyBytes(Signed(kContent, "server")), CERT_E_WRONG_USAGE);
}

TEST(CodeSign, ExpiredAtTheLayersClock) {
  Trust(L"TrustedPublisher", "codesign-ca.pem");
  // The file is signed before the clock moves, so only the verify sees the year 2070.
  std::string good = Signed(kContent);
  SYSTEMTIME later{};
  later.wYear = 2070;
  later.wMonth = 1;
  later.wDay = 1;
  ASSERT_TRUE(SetSystemTime(&later));
  EXPECT_EQ(VerifyBytes(good), CERT_E_EXPIRED);
}

TEST(CodeSign, WinVerifyTrustArguments) {
  Trust(L"TrustedPublisher", "codesign-ca.pem");
  std::string path = tavrin::test::Prefix() + "/subject.exe";
  WriteFileBytes(path, Signed(kContent));
  std::wstring windowsPath = layer::ToWindowsPath(path);
  EXPECT_EQ(VerifyPath(windowsPath), 0);
  // An arbitrary action GUID gives TRUST_E_PROVIDER_UNKNOWN instead of a verify result.
  EXPECT_EQ(VerifyPath(windowsPath, GUID{1, 2, 3, {4}}), TRUST_E_PROVIDER_UNKNOWN);
  // A path that names no file comes back as the Win32 not-found error wrapped as an HRESULT.
  EXPECT_EQ(VerifyPath(windowsPath + L".missing"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  // An open handle is read from its start, wherever it stands.
  HANDLE file = CreateFileW(windowsPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char skip[10];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, skip, sizeof(skip), &got, nullptr));
  // The path is empty, so the handle alone names the file that is verified.
  EXPECT_EQ(VerifyPath(L"", WINTRUST_ACTION_GENERIC_VERIFY_V2, file), 0);
  CloseHandle(file);

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, nullptr), E_INVALIDARG);
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUnionChoice = WTD_CHOICE_CATALOG;
  // A catalog subject is refused as an unknown subject form; only the file form is accepted.
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), TRUST_E_SUBJECT_FORM_UNKNOWN);
  data.dwUnionChoice = WTD_CHOICE_FILE;
  // The file form with no pFile and the default state action is an invalid argument.
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), E_INVALIDARG);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  // A close with no state from an earlier verify still returns 0.
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
}

// A verify leaves the signer's certificate in its state until the close; a file that fails leaves none.
TEST(CodeSign, VerifyKeepsTheSignerUntilTheClose) {
  Trust(L"TrustedPublisher", "codesign-ca.pem");
  // The fixture signer's DER is what the state must hand back in the signed case.
  auto signer = layer::X509Cert::FromPemOrDer(ReadFileBytes(Pki("codesign.pem")));
  ASSERT_TRUE(signer);
  const struct {
    const char* what;
    std::string bytes;
    bool verified;
  } cases[] = {{"signed", Signed(kContent), true}, {"another publisher", Signed(kContent, "other-codesign"), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = tavrin::test::Prefix() + "/subject.exe";
    WriteFileBytes(path, c.bytes);
    std::wstring windowsPath = layer::ToWindowsPath(path);
    WINTRUST_FILE_INFO info{sizeof(info), windowsPath.c_str(), nullptr, nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // Compares success with the case rather than an exact code, since the other publisher's file
    // only has to fail.
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data) == 0, c.verified);
    CRYPT_PROVIDER_SGNR* sgnr =
        WTHelperGetProvSignerFromChain(WTHelperProvDataFromStateData(data.hWVTStateData), 0, FALSE, 0);
    // Index 0 of signer 0 is the signer's own certificate; a file that failed leaves no signer
    // data, so cert is null.
    CRYPT_PROVIDER_CERT* cert = WTHelperGetProvCertFromChain(sgnr, 0);
    ASSERT_EQ(cert != nullptr, c.verified);
    if (cert) {
      EXPECT_EQ(std::vector<BYTE>(cert->pCert->pbCertEncoded, cert->pCert->pbCertEncoded + cert->pCert->cbCertEncoded),
                signer->Der());
      // The signer's chain holds only the signer's certificate and the state only one signer, so
      // index 1 of each is null.
      EXPECT_EQ(WTHelperGetProvCertFromChain(sgnr, 1), nullptr);
      EXPECT_EQ(WTHelperGetProvSignerFromChain(WTHelperProvDataFromStateData(data.hWVTStateData), 1, FALSE, 0),
                nullptr);
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
    // The close clears hWVTStateData in the caller's structure.
    EXPECT_EQ(data.hWVTStateData, nullptr);
  }
}

// Each refusal returns false with its own fixed message: a key of another pair, an empty
// certificate file and a key file of junk.
TEST(CodeSign, SignKeyMustMatchItsCertificate) {
  std::string out, error;
  EXPECT_FALSE(layer::SignCode(kContent, ReadFileBytes(Pki("codesign.pem")), ReadFileBytes(Pki("server-key.pem")),
                               &out, &error));
  EXPECT_EQ(error, "the key does not belong to the certificate");
  EXPECT_FALSE(layer::SignCode(kContent, "", ReadFileBytes(Pki("codesign-key.pem")), &out, &error));
  EXPECT_EQ(error, "no certificate in the certificate file");
  EXPECT_FALSE(layer::SignCode(kContent, ReadFileBytes(Pki("codesign.pem")), "junk", &out, &error));
  EXPECT_EQ(error, "no private key in the key file");
}

TEST(CodeSignTool, SignsAndVerifies) {
  Trust(L"TrustedPublisher", "codesign-ca.pem");
  std::string file = tavrin::test::Prefix() + "/tool.exe", copy = file + ".signed";
  WriteFileBytes(file, kContent);
  // With no arguments the tool exits with 2 and prints its usage on stderr; a sign without --key
  // exits with the same 2.
  auto usage = RunTool("codesign", {});
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("usage: codesign sign --cert CERT.pem --key KEY.pem FILE [OUTPUT]"), std::string::npos);
  EXPECT_EQ(RunTool("codesign", {"sign", "--cert", Pki("codesign.pem"), file}).code, 2);

  // An unsigned file is reported on stdout with the HRESULT in hex and its name.
  EXPECT_EQ(RunTool("codesign", {"verify", file}).out,
            file + ": not verified (0x800B0100 TRUST_E_NOSIGNATURE)\n");
  ASSERT_EQ(RunTool("codesign", {"sign", "--cert", Pki("codesign.pem"), "--key", Pki("codesign-key.pem"), file, copy})
                .code,
            0);
  EXPECT_EQ(ReadFileBytes(file), kContent);  // a copy leaves the input as it was
  auto verified = RunTool("codesign", {"verify", copy});
  EXPECT_EQ(verified.code, 0);
  EXPECT_EQ(verified.out, copy + ": verified\n");

  // Without OUTPUT, a sign whose key does not match exits with 1, prints the library's message
  // after "codesign: ", and leaves the input unchanged.
  auto refused = RunTool("codesign", {"sign", "--cert", Pki("codesign.pem"), "--key", Pki("other-codesign-key.pem"), file});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "codesign: the key does not belong to the certificate\n");
  EXPECT_EQ(ReadFileBytes(file), kContent);
}

TEST(CodeSignTool, TheBuildSignsItsOutputs) {
  Trust(L"TrustedPublisher", "codesign-ca.pem");
  // The build places codesign.signed beside the binaries' folder; the tool and the in-process
  // verify must both accept it.
  std::string signedCopy = std::string(getenv("TAVRIN_BIN_DIR")) + "/../tests/codesign.signed";
  EXPECT_EQ(RunTool("codesign", {"verify", signedCopy}).code, 0);
  EXPECT_EQ(VerifyBytes(ReadFileBytes(signedCopy)), 0);
}

}  // namespace
