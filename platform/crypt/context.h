// Certificate contexts: a CERT_CONTEXT with its decoded CERT_INFO, properties and reference count.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "layer/x509.h"
#include "win/crypt.h"

namespace layer::crypt {

struct Store;

struct Context {
  CERT_CONTEXT ctx{};  // first: a PCCERT_CONTEXT points at the Context
  CERT_INFO info{};
  X509Cert cert;
  std::map<DWORD, std::vector<BYTE>> props;  // from the serialized element, CERT_CERT_PROP_ID excluded
  Store* store = nullptr;  // the store it came from: every handed-out reference holds one on it
  std::wstring registryKey;                  // where a system store keeps it ("" for memory stores)
  HKEY hive = nullptr;
  int refs = 1;

  // Storage that CERT_INFO points into.
  std::vector<BYTE> issuer, subject, serial, algParams, publicKey;
  std::string sigOid, keyOid;
  std::vector<std::string> extOids;
  std::vector<std::vector<BYTE>> extValues;
  std::vector<CERT_EXTENSION> exts;
};

// Every context and store is changed under this lock.
std::recursive_mutex& Lock();

// A new context of one DER certificate (refs 1, no store); nullptr when the bytes are not one.
Context* NewContext(const BYTE* der, size_t size);
Context* ContextOf(PCCERT_CONTEXT c);
// A serialized store element: {property id, 1, length, data}... with the DER certificate as property 32.
Context* ContextOfElement(const BYTE* data, size_t size);
std::vector<BYTE> ElementOf(const Context& c);

// A context handed out holds a reference on its store too (store.cpp); the store's own list holds
// a plain reference, dropped with DropListRef.
void AddRef(Context* c);
void Release(Context* c);
void DropListRef(Context* c);
void AddStoreRef(Store* s);
void ReleaseStore(Store* s);

}  // namespace layer::crypt
