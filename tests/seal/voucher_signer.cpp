// voucher-signer: makes the test vouchers. "create" writes an unsigned voucher with XMP values, "sign" adds
// one signature field signed with RSA or SM2 (package built here with OpenSSL, or by an outside signer
// command such as openssl cms), "update" appends an
// incremental update, "field" adds an unsigned signature field, "tamper" damages a signed voucher in one of the ways the tests need.
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <podofo/podofo.h>

using namespace PoDoFo;
using Bytes = std::string;

namespace {

// Every failure is thrown as runtime_error, which main turns into a message and exit status 1.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Bytes is std::string here, so file content may contain zero bytes.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates an existing file. A stream error after writing also fails.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) Fail("cannot write " + path);
}

// --- DER ---
Bytes Tlv(unsigned char tag, const Bytes& content) {
  Bytes out(1, static_cast<char>(tag));
  size_t n = content.size();
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else {
    Bytes len;
    for (; n; n >>= 8) len.insert(len.begin(), static_cast<char>(n & 0xFF));
    out += static_cast<char>(0x80 | len.size());
    out += len;
  }
  return out + content;
}
Bytes Seq(const Bytes& c) { return Tlv(0x30, c); }
Bytes Set(const Bytes& c) { return Tlv(0x31, c); }
// Returns the complete DER encoding, tag and length included. The argument 1 makes OBJ_txt2obj
// accept only the numeric dotted form.
Bytes Oid(const char* dotted) {
  ASN1_OBJECT* o = OBJ_txt2obj(dotted, 1);
  unsigned char* der = nullptr;
  int n = i2d_ASN1_OBJECT(o, &der);
  Bytes out(reinterpret_cast<char*>(der), n);
  OPENSSL_free(der);
  ASN1_OBJECT_free(o);
  return out;
}
// DER NULL, used as the parameter of the digest and RSA algorithm identifiers.
const Bytes kNull("\x05\x00", 2);

struct Digest {
  const char* name;
  const char* oid;
  const EVP_MD* (*md)();
};
// The names --digest accepts. Each carries the OID written into the package's algorithm
// identifiers and the OpenSSL function that computes it.
const Digest kDigests[] = {{"sha256", "2.16.840.1.101.3.4.2.1", EVP_sha256}, {"sha1", "1.3.14.3.2.26", EVP_sha1},
                           {"sha512", "2.16.840.1.101.3.4.2.3", EVP_sha512}, {"md5", "1.2.840.113549.2.5", EVP_md5},
                           {"sha384", "2.16.840.1.101.3.4.2.2", EVP_sha384}, {"sm3", "1.2.156.10197.1.401", EVP_sm3}};
// The 16-character signer identity passed to SM2 signing and hashed into Z. Its 128-bit length is
// the 0x00 0x80 prefix in Sm2Z.
const char kSm2Id[] = "0103206273620427";

Bytes Hash(const EVP_MD* md, const Bytes& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  return Bytes(reinterpret_cast<char*>(out), n);
}

// Left-pads to 32 bytes so each curve value fills a fixed-width slot in Z's input.
Bytes Bn32(const BIGNUM* bn) {
  unsigned char b[32];
  BN_bn2binpad(bn, b, 32);
  return Bytes(reinterpret_cast<char*>(b), 32);
}

// Z of GB/T 32918.2 for the key, computed from OpenSSL's SM2 curve.
Bytes Sm2Z(EVP_PKEY* key) {
  // The public key must be the 65-byte uncompressed point; its first byte is the format marker and
  // is skipped, leaving x then y. Z hashes with SM3 the identity's bit length, the identity, curve
  // a and b, the generator's x and y, then the key's x and y.
  unsigned char pub[65];
  size_t n = 0;
  if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub, &n) || n != 65)
    Fail("not an SM2 key");
  EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_sm2);
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
  EC_GROUP_get_curve(g, p, a, b, nullptr);
  EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), x, y, nullptr);
  Bytes in = Bytes("\x00\x80", 2) + kSm2Id + Bn32(a) + Bn32(b) + Bn32(x) + Bn32(y) +
             Bytes(reinterpret_cast<char*>(pub) + 1, 64);
  BN_free(p), BN_free(a), BN_free(b), BN_free(x), BN_free(y);
  EC_GROUP_free(g);
  return Hash(EVP_sm3(), in);
}

// For SM2 the identity is set on a key context attached to the digest context, so OpenSSL includes
// Z itself. The first DigestSign call with no output buffer gives only the maximum size. The
// second writes the signature and its real length, which can be shorter for SM2's DER form. Both
// contexts are freed separately.
Bytes Sign(EVP_PKEY* key, bool sm2, const EVP_MD* md, const Bytes& data) {
  EVP_MD_CTX* mctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  if (sm2) {
    pctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_CTX_set1_id(pctx, kSm2Id, 16);
    EVP_MD_CTX_set_pkey_ctx(mctx, pctx);
  }
  size_t n = 0;
  if (EVP_DigestSignInit(mctx, nullptr, md, nullptr, key) != 1 ||
      EVP_DigestSign(mctx, nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    Fail("sign init");
  Bytes sig(n, '\0');
  if (EVP_DigestSign(mctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    Fail("sign");
  sig.resize(n);
  EVP_MD_CTX_free(mctx);
  EVP_PKEY_CTX_free(pctx);
  return sig;
}

// Options stored by name without the leading dashes. Flags are stored with an empty value, so
// presence is tested with values.count, not get.
struct Options {
  std::map<std::string, std::string> values;
  std::string get(const std::string& k, const std::string& d = "") const {
    auto it = values.find(k);
    return it == values.end() ? d : it->second;
  }
};

// The SignedData package over content, in the shape the seal library reads.
Bytes Package(const Options& o, const Bytes& content) {
  // A missing --cert or --key gives an empty path, so ReadFile fails.
  Bytes certPem = ReadFile(o.get("cert"));
  BIO* bio = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  Bytes keyPem = ReadFile(o.get("key"));
  bio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert || !key) Fail("cannot load the signer");
  bool sm2 = EVP_PKEY_is_a(key, "SM2");

  // The digest defaults to sm3 for an SM2 key and sha256 otherwise. Any name outside kDigests
  // fails.
  const Digest* digest = nullptr;
  for (const auto& d : kDigests)
    if (o.get("digest", sm2 ? "sm3" : "sha256") == d.name) digest = &d;
  if (!digest) Fail("unknown digest");
  const EVP_MD* md = digest->md();

  // --wrong-digest hashes one extra byte, so the package's digest no longer matches the voucher's
  // signed bytes.
  Bytes signed_content = o.values.count("wrong-digest") ? content + "x" : content;
  Bytes messageDigest = Hash(md, signed_content);
  // With --sm2-digest z, the default, the messageDigest attribute is the hash of Z followed by the
  // content. Any other value, such as plain, hashes the content alone.
  if (sm2 && o.get("sm2-digest", "z") == "z") messageDigest = Hash(md, Sm2Z(key) + signed_content);

  const std::string attrs = o.get("attrs", "set");
  // Three attributes, each a SEQUENCE of type OID and a SET of values: content type data, a fixed
  // UTCTime signing time, and the message digest.
  Bytes attributes = Seq(Oid("1.2.840.113549.1.9.3") + Set(Oid("1.2.840.113549.1.7.1"))) +
                     Seq(Oid("1.2.840.113549.1.9.5") + Set(Tlv(0x17, "250101040000Z"))) +
                     Seq(Oid("1.2.840.113549.1.9.4") + Set(Tlv(0x04, messageDigest)));
  // With "none" the content itself is signed and no attributes are stored. Otherwise the attribute
  // bytes are signed under a SET tag, or under a SEQUENCE tag with --attrs seq, while the package
  // stores them under the tag 0xA0.
  Bytes signature;
  if (attrs == "none")
    signature = Sign(key, sm2, md, signed_content);
  else
    signature = Sign(key, sm2, md, Tlv(attrs == "seq" ? 0x30 : 0x31, attributes));

  // DER of the certificate, its issuer name and its serial number, for the certificates field and
  // the signer identifier. der is reset to null before each i2d call so that OpenSSL allocates a
  // fresh buffer.
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  Bytes certDer(reinterpret_cast<char*>(der), n);
  OPENSSL_free(der);
  der = nullptr;
  n = i2d_X509_NAME(X509_get_issuer_name(cert), &der);
  Bytes issuer(reinterpret_cast<char*>(der), n);
  OPENSSL_free(der);
  der = nullptr;
  n = i2d_ASN1_INTEGER(X509_get_serialNumber(cert), &der);
  Bytes serial(reinterpret_cast<char*>(der), n);
  OPENSSL_free(der);

  Bytes digestAlgorithm = Seq(Oid(digest->oid) + kNull);
  // The SM2 algorithm identifier carries no NULL parameter; the RSA one does.
  Bytes signatureAlgorithm = sm2 ? Seq(Oid("1.2.156.10197.1.501")) : Seq(Oid("1.2.840.113549.1.1.1") + kNull);
  // SignerInfo version 1, identified by issuer and serial. The attributes appear only when they
  // were signed.
  Bytes signerInfo = Seq(Tlv(0x02, "\x01") + Seq(issuer + serial) + digestAlgorithm +
                         (attrs == "none" ? "" : Tlv(0xA0, attributes)) + signatureAlgorithm + Tlv(0x04, signature));
  // SignedData version 1 whose encapsulated content is of type data with no content, so the signed
  // bytes stay outside the package. The signer's certificate is its only certificate.
  Bytes signedData = Seq(Tlv(0x02, "\x01") + Set(digestAlgorithm) + Seq(Oid("1.2.840.113549.1.7.1")) +
                         Tlv(0xA0, certDer) + Set(signerInfo));
  X509_free(cert);
  EVP_PKEY_free(key);
  // Wrapped in a ContentInfo of type signed data, with the SignedData as its explicit content.
  return Seq(Oid("1.2.840.113549.1.7.2") + Tlv(0xA0, signedData));
}

// The package made by an outside signer: "{in}" in the command names the signed bytes, "{out}" the
// DER package it writes.
Bytes ExternalPackage(const std::string& command, const Bytes& content) {
  // mkdtemp rewrites the X characters of the array in place, so dir then names the created
  // directory.
  char dir[] = "/tmp/voucher-signer-XXXXXX";
  if (!mkdtemp(dir)) Fail("mkdtemp");
  std::string in = std::string(dir) + "/content", out = std::string(dir) + "/package.der";
  WriteFile(in, content);
  std::string line = command;
  // Replaces every occurrence of each placeholder. For "openssl cms -sign -in {in} -out {out} ..."
  // both paths point into the temporary directory.
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}})
    for (size_t at; (at = line.find(key)) != std::string::npos;) line.replace(at, key.size(), value);
  // Run through the shell. The package is read only on exit status 0, and the temporary files and
  // directory are removed before any failure is thrown.
  int rc = std::system(line.c_str());
  Bytes package = rc == 0 ? ReadFile(out) : Bytes();
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  if (rc != 0) Fail("the signer command failed: " + line);
  return package;
}

// An empty filter list stores the data uncompressed, so the bytes appear in the file as written.
// Tamper's search for the page text depends on this.
void SetRawStream(PdfObject* object, const std::string& data) {
  TVecFilters none;
  object->GetStream()->Set(data.data(), static_cast<pdf_long>(data.size()), none);
}

// --no-info: the written revision has no document information (PoDoFo makes a dictionary in every document
// it creates or loads; it is emptied and left out of the trailer).
void DropInfo(PdfMemDocument& doc, const Options& o) {
  // Acts only with --no-info. The trailer is returned const, hence the cast before the Info key is
  // removed.
  if (!o.values.count("no-info")) return;
  doc.GetInfo()->GetObject()->GetDictionary().Clear();
  const_cast<PdfObject*>(doc.GetTrailer())->GetDictionary().RemoveKey(PdfName("Info"));
}

void Create(const std::string& out, const Options& o) {
  PdfMemDocument doc;
  PdfPage* page = doc.CreatePage(PdfPage::CreateStandardPageSize(ePdfPageSize_A4));
  // The text is placed unescaped in a single text-showing operation. The default "Voucher 0001" is
  // what the flip tampering searches for.
  SetRawStream(page->GetContents(), "BT 72 720 Td (" + o.get("text", "Voucher 0001") + ") Tj ET\n");
  doc.GetInfo()->GetObject()->GetDictionary().AddKey(PdfName("CreationDate"),
                                                     PdfString(o.get("creation", "D:20250101120000+08'00'")));
  // "attr" writes the date, serial and code as attributes of rdf:Description, "element" writes
  // them as child elements, and "none" writes no metadata.
  std::string form = o.get("xmp", "attr");
  if (form != "none") {
    std::string date = o.get("date", "2025-01-01"), sn = o.get("sn", "SN20250101001"), code = o.get("vcode", "VC8848");
    std::string desc = form == "attr"
        ? "<rdf:Description rdf:about=\"\" xmlns:vrnq=\"http://ns.vrnq/1.0/\" vrnq:pop_esign_date=\"" + date +
              "\" vrnq:pop_esign_sn=\"" + sn + "\" vrnq:pop_esign_vcode=\"" + code + "\"/>"
        : "<rdf:Description rdf:about=\"\" xmlns:vrnq=\"http://ns.vrnq/1.0/\"><vrnq:pop_esign_date>" + date +
              "</vrnq:pop_esign_date><vrnq:pop_esign_sn>" + sn + "</vrnq:pop_esign_sn><vrnq:pop_esign_vcode>" + code +
              "</vrnq:pop_esign_vcode></rdf:Description>";
    std::string xml = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" + desc +
                      "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    // The packet becomes a Metadata stream of subtype XML, linked from the catalog.
    PdfObject* metadata = doc.GetObjects().CreateObject("Metadata");
    metadata->GetDictionary().AddKey(PdfName("Subtype"), PdfName("XML"));
    SetRawStream(metadata, xml);
    doc.GetCatalog()->GetDictionary().AddKey(PdfName("Metadata"), metadata->Reference());
  }
  if (o.values.count("pad")) {  // an unreferenced stream of that many bytes, for big vouchers
    PdfObject* pad = doc.GetObjects().CreateObject();
    // stoul throws on a non-numeric size, and main reports it as an error.
    SetRawStream(pad, std::string(std::stoul(o.get("pad")), 'x'));
  }
  // Runs after CreationDate was added, so with --no-info that date is cleared as well.
  DropInfo(doc, o);
  doc.Write(out.c_str());
}

void SignPdf(const std::string& in, const std::string& out, const Options& o) {
  PdfMemDocument doc;
  doc.Load(in.c_str(), true);
  PdfPage* page = doc.GetPage(0);
  PdfAcroForm* form = doc.GetAcroForm(true, ePdfAcroFormDefaultAppearance_None);
  // A zero-size, hidden and invisible widget gives the signature field no visible appearance.
  PdfAnnotation* widget = page->CreateAnnotation(ePdfAnnotation_Widget, PdfRect(0, 0, 0, 0));
  widget->SetFlags(ePdfAnnotationFlags_Hidden | ePdfAnnotationFlags_Invisible);
  PdfSignatureField field(widget, form, &doc);
  field.SetFieldName(PdfString(o.get("field", "sign01")));
  if (o.values.count("first")) {  // the new field first in /Fields, though its signature ends last
    // The field just created is the last /Fields entry; it is moved to the front.
    PdfArray& fields = form->GetObject()->GetDictionary().GetKey(PdfName("Fields"))->GetArray();
    PdfObject entry = fields.back();
    fields.erase(fields.end() - 1);
    fields.insert(fields.begin(), entry);
  }
  field.SetSignatureDate(PdfDate(PdfString(o.get("time", "D:20250101120000+08'00'"))));
  if (o.values.count("location")) field.SetSignatureLocation(PdfString(o.get("location")));
  PdfObject* sigObject = field.GetSignatureObject();
  // sealType and sealName are added as strings to the signature dictionary only when given.
  if (o.values.count("seal-type")) sigObject->GetDictionary().AddKey(PdfName("sealType"), PdfString(o.get("seal-type")));
  if (o.values.count("seal-name")) sigObject->GetDictionary().AddKey(PdfName("sealName"), PdfString(o.get("seal-name")));

  PdfOutputDevice device(out.c_str(), true);
  PdfSignOutputDevice signer(&device);
  bool external = o.values.count("package-cmd") > 0;
  // Space reserved for the package in /Contents: 8192 for an outside signer's package, 1536 for
  // the one built here.
  signer.SetSignatureSize(external ? 8192 : 1536);
  field.SetSignature(*signer.GetSignatureBeacon());
  DropInfo(doc, o);
  // Order matters. The update is written with the placeholder, AdjustByteRange then fills in the
  // real /ByteRange, and only after that are the bytes outside /Contents read back from the start.
  // The package is written into the placeholder last, and Flush finishes the file.
  doc.WriteUpdate(&signer, true);
  if (!signer.HasSignaturePosition()) Fail("no signature position");
  signer.AdjustByteRange();
  signer.Seek(0);
  Bytes content;
  char chunk[65536];
  // Reads the signed ranges in 64 KiB chunks until ReadForSignature returns 0.
  for (size_t n; (n = signer.ReadForSignature(chunk, sizeof chunk)) > 0;) content.append(chunk, n);
  Bytes package = external ? ExternalPackage(o.get("package-cmd"), content) : Package(o, content);
  signer.SetSignature(PdfData(package.data(), package.size()));
  signer.Flush();
}

// An incremental update adding an unsigned signature field, or --count of them (the name numbered from 1).
void AddEmptyField(const std::string& in, const std::string& out, const Options& o) {
  PdfMemDocument doc;
  doc.Load(in.c_str(), true);
  PdfAcroForm* form = doc.GetAcroForm(true, ePdfAcroFormDefaultAppearance_None);
  const std::string name = o.get("field", "empty01");
  // With --count N the fields are numbered from 1: --field f --count 3 gives f1, f2 and f3.
  // Without it, a single field takes the name as is. A value that atoi reads as 0, such as a
  // non-number, fails.
  const bool numbered = o.values.count("count") > 0;
  const int count = numbered ? std::atoi(o.get("count").c_str()) : 1;
  if (count < 1) Fail("--count must be a positive number");
  for (int i = 1; i <= count; i++) {
    PdfAnnotation* widget = doc.GetPage(0)->CreateAnnotation(ePdfAnnotation_Widget, PdfRect(0, 0, 0, 0));
    PdfSignatureField field(widget, form, &doc);
    field.SetFieldName(PdfString(numbered ? name + std::to_string(i) : name));
    // --type replaces the field's /FT entry.
    if (o.values.count("type")) field.GetFieldObject()->GetDictionary().AddKey(PdfName("FT"), PdfName(o.get("type")));
  }
  PdfOutputDevice device(out.c_str(), true);
  doc.WriteUpdate(&device, true);
}

// An incremental update after the signatures: a new document title.
void Update(const std::string& in, const std::string& out) {
  PdfMemDocument doc;
  doc.Load(in.c_str(), true);
  // Changing the title after the signatures adds a revision that none of them covers.
  doc.GetInfo()->SetTitle(PdfString("changed after signing"));
  PdfOutputDevice device(out.c_str(), true);
  doc.WriteUpdate(&device, true);
}

// Fails instead of returning npos, so callers can use the position directly.
size_t Find(const Bytes& bytes, const std::string& what, size_t from = 0) {
  size_t at = bytes.find(what, from);
  if (at == Bytes::npos) Fail("not found: " + what);
  return at;
}

// Damages a signed voucher: "flip" a byte of the page text, "byterange" a second range past the end
// of the file, "truncate" the package in /Contents cut to 200 bytes (the rest zeros).
void Tamper(const std::string& kind, const std::string& in, const std::string& out) {
  Bytes pdf = ReadFile(in);
  if (kind == "flip") {
    // Offset 12 is the last '1' of "(Voucher 0001)", so the text becomes "Voucher 0002", a change
    // inside the signed range.
    size_t at = Find(pdf, "(Voucher 0001)");
    pdf[at + 12] = '2';
  } else if (kind == "byterange") {
    // Skips the 10 characters of "/ByteRange" before searching for its opening bracket.
    size_t open = Find(pdf, "/ByteRange") + 10;
    open = Find(pdf, "[", open);
    size_t close = Find(pdf, "]", open);
    long long a, b, c, d;
    if (std::sscanf(pdf.c_str() + open + 1, "%lld %lld %lld %lld", &a, &b, &c, &d) != 4) Fail("ByteRange");
    // The last number, the second range's length, grows by 100000 so the range ends past the end
    // of the file. The new text is padded with spaces to the old width so no later offset moves,
    // and the closing bracket is kept. If the digits need more room, the tampering fails.
    std::string text = "[" + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                       std::to_string(d + 100000);
    if (text.size() > close - open) Fail("ByteRange text too wide");
    text.resize(close - open, ' ');
    pdf.replace(open, close - open, text);
  } else if (kind == "truncate") {
    // The first '<' after the /Contents that follows /ByteRange opens the hex package. At two hex
    // digits per byte, keeping 400 digits keeps 200 bytes, and every later digit becomes '0'.
    size_t contents = Find(pdf, "<", Find(pdf, "/Contents", Find(pdf, "/ByteRange"))) + 1;
    size_t end = Find(pdf, ">", contents);
    for (size_t i = contents + 400; i < end; i++) pdf[i] = '0';
  } else {
    Fail("unknown tamper kind " + kind);
  }
  WriteFile(out, pdf);
}

int Usage() {
  std::fprintf(stderr,
               "usage: voucher-signer create OUT [--xmp attr|element|none] [--date D] [--sn S] [--vcode V]\n"
               "                             [--creation D:...] [--text T] [--pad BYTES] [--no-info]\n"
               "       voucher-signer sign IN OUT --cert PEM --key PEM [--field NAME] [--first] [--no-info]\n"
               "                             [--digest NAME]\n"
               "                             [--attrs set|seq|none] [--sm2-digest z|plain] [--wrong-digest]\n"
               "                             [--time D:...] [--location L] [--seal-type T] [--seal-name N]\n"
               "                             [--package-cmd 'COMMAND {in} {out}']\n"
               "       voucher-signer field IN OUT [--field NAME] [--type FT] [--count N]\n"
               "       voucher-signer update IN OUT\n"
               "       voucher-signer tamper flip|byterange|truncate IN OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  Options o;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      // --wrong-digest, --no-info and --first take no value. Any other option takes the next
      // argument, or an empty value when it comes last. A repeated option keeps its last value.
      bool flag = a == "--wrong-digest" || a == "--no-info" || a == "--first";
      o.values[a.substr(2)] = flag || i + 1 >= argc ? "" : argv[++i];
    } else {
      args.push_back(a);
    }
  }
  try {
    PdfError::EnableLogging(false);
    // The command and the number of positional arguments must match. Any other combination prints
    // the usage and exits with status 2.
    if (args.size() == 2 && args[0] == "create") {
      Create(args[1], o);
    } else if (args.size() == 3 && args[0] == "sign") {
      SignPdf(args[1], args[2], o);
    } else if (args.size() == 3 && args[0] == "field") {
      AddEmptyField(args[1], args[2], o);
    } else if (args.size() == 3 && args[0] == "update") {
      Update(args[1], args[2]);
    } else if (args.size() == 4 && args[0] == "tamper") {
      Tamper(args[1], args[2], args[3]);
    } else {
      return Usage();
    }
  } catch (const PdfError& e) {
    std::fprintf(stderr, "voucher-signer: PDF error %s\n", PdfError::ErrorName(e.GetError()));
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "voucher-signer: %s\n", e.what());
    return 1;
  }
  return 0;
}

