#include "server/provisional_cert.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/base/fd_write.h"

namespace server {

namespace {

using platform::Error;
using platform::Errorf;

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using PKeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;
using BignumPtr = Owned<BIGNUM, BN_free>;
using X509Ptr = Owned<X509, X509_free>;
using NamePtr = Owned<X509_NAME, X509_NAME_free>;
using IntegerPtr = Owned<ASN1_INTEGER, ASN1_INTEGER_free>;
using NamesPtr = Owned<GENERAL_NAMES, GENERAL_NAMES_free>;
using GeneralNamePtr = Owned<GENERAL_NAME, GENERAL_NAME_free>;
using ExtensionPtr = Owned<X509_EXTENSION, X509_EXTENSION_free>;

void freeBio(BIO* b) { BIO_free(b); }
using BioPtr = Owned<BIO, freeBio>;

constexpr std::string_view kOrganization = "Orvex Provisional Cert";
constexpr std::string_view kCommonName = "localhost";
constexpr long kBackdateSeconds = 5 * 60;
constexpr long kValiditySeconds = 365L * 24 * 60 * 60;

// The error OpenSSL reported last (its queue is cleared), or what failed when it reported
// nothing.
Error opensslError(std::string_view what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Error::New(std::string(what));
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return Error::New(text);
}

// "<op> <path>: <reason>" for a failed system call.
Error sysError(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Errorf("{} {}: {}", op, path, reason);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory that receives the private key lives by default under the shared temporary
// directory, where another local user could have created it first. It must be a real
// directory (not a symbolic link) owned by this user that no other user may write to, so
// that nobody else can place or replace a file in it.
Error checkPrivateDir(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return sysError("lstat", dir, errno);
  if (!S_ISDIR(st.st_mode)) return Errorf("{} is not a directory", dir);
  if (st.st_uid != ::geteuid()) return Errorf("{} belongs to another user", dir);
  if ((st.st_mode & S_IWOTH) != 0) return Errorf("{} is writable by every user", dir);
  if ((st.st_mode & S_IWGRP) != 0) return Errorf("{} is writable by its group", dir);
  return {};
}

// Creates dir and its missing parents with mode 0750.
Error makeDirs(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? Error() : sysError("mkdir", dir, ENOTDIR);
  const std::string parent = std::filesystem::path(dir).parent_path().string();
  if (!parent.empty() && parent != dir) {
    if (Error err = makeDirs(parent)) return err;
  }
  if (::mkdir(dir.c_str(), 0750) != 0) {
    const int errnum = errno;
    if (errnum == EEXIST && isDirectory(dir)) return {};
    return sysError("mkdir", dir, errnum);
  }
  return {};
}

// A name entry of ASCII text.
bool addNameEntry(X509_NAME* name, const char* field, std::string_view value) {
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), -1, 0) == 1;
}

// An extension given in OpenSSL's configuration syntax (fixed texts only).
bool addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// The 4 or 16 bytes of an IP address in text form; empty when text is not one.
std::string ipBytes(const std::string& text) {
  unsigned char buf[16];
  if (inet_pton(AF_INET, text.c_str(), buf) == 1) return std::string(reinterpret_cast<char*>(buf), 4);
  if (inet_pton(AF_INET6, text.c_str(), buf) == 1) return std::string(reinterpret_cast<char*>(buf), 16);
  return {};
}

bool pushName(GENERAL_NAMES* names, int type, std::string_view value) {
  GeneralNamePtr gn(GENERAL_NAME_new());
  ASN1_STRING* str = ASN1_STRING_type_new(type == GEN_DNS ? V_ASN1_IA5STRING : V_ASN1_OCTET_STRING);
  if (!gn || str == nullptr || ASN1_STRING_set(str, value.data(), static_cast<int>(value.size())) != 1) {
    ASN1_STRING_free(str);
    return false;
  }
  GENERAL_NAME_set0_value(gn.get(), type, str);
  if (sk_GENERAL_NAME_push(names, gn.get()) == 0) return false;
  gn.release();
  return true;
}

// The subject alternative names of the profile: DNS names and IP addresses.
bool addAltNames(X509* cert, const std::vector<std::string>& hostnames) {
  std::vector<std::string> dns{std::string(kCommonName)};
  std::vector<std::string> ips{ipBytes("127.0.0.1"), ipBytes("::1")};
  for (const std::string& host : hostnames) {
    if (std::string ip = ipBytes(host); !ip.empty()) {
      ips.push_back(std::move(ip));
    } else if (std::find(dns.begin(), dns.end(), host) == dns.end()) {
      dns.push_back(host);
    }
  }
  NamesPtr names(sk_GENERAL_NAME_new_null());
  if (!names) return false;
  for (const std::string& d : dns) {
    if (!pushName(names.get(), GEN_DNS, d)) return false;
  }
  for (const std::string& ip : ips) {
    if (!pushName(names.get(), GEN_IPADD, ip)) return false;
  }
  return X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

// The signed certificate of the profile for key, or the cause of the failure.
platform::Result<X509Ptr> createCertificate(EVP_PKEY* key, const BIGNUM* serial, std::time_t now,
                                            const std::vector<std::string>& hostnames) {
  X509Ptr cert(X509_new());
  NamePtr name(X509_NAME_new());
  IntegerPtr serialNumber(BN_to_ASN1_INTEGER(serial, nullptr));
  const std::time_t notBefore = now - kBackdateSeconds;
  const bool built =
      cert && name && serialNumber && X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
      X509_set_serialNumber(cert.get(), serialNumber.get()) == 1 && addNameEntry(name.get(), "O", kOrganization) &&
      addNameEntry(name.get(), "CN", kCommonName) && X509_set_subject_name(cert.get(), name.get()) == 1 &&
      X509_set_issuer_name(cert.get(), name.get()) == 1 &&
      ASN1_TIME_set(X509_getm_notBefore(cert.get()), notBefore) != nullptr &&
      ASN1_TIME_set(X509_getm_notAfter(cert.get()), notBefore + kValiditySeconds) != nullptr &&
      X509_set_pubkey(cert.get(), key) == 1 &&
      addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
      addExtension(cert.get(), NID_ext_key_usage, "serverAuth") &&
      addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") && addAltNames(cert.get(), hostnames) &&
      X509_sign(cert.get(), key, EVP_sha256()) > 0;
  if (!built) return opensslError("building the certificate failed");
  return cert;
}

// The PEM text that write produces into a memory BIO, or empty when it fails.
template <class WritePEM>
std::string pemText(WritePEM&& write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !write(bio.get())) return {};
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return len > 0 ? std::string(data, static_cast<size_t>(len)) : std::string();
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Error writeAll(int fd, std::string_view data, const std::string& path) {
  const int errnum = platform::WriteAll(fd, data);
  return errnum == 0 ? Error() : sysError("write", path, errnum);
}

// A file already at path may be replaced only when it is a plain file of its own: a
// symbolic link or a second hard link means someone prepared the place to read what is
// written there.
Error checkReplaceable(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Error() : sysError("lstat", path, errno);
  if (S_ISLNK(st.st_mode)) return Errorf("{} is a symbolic link", path);
  if (S_ISDIR(st.st_mode)) return sysError("open", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return Errorf("{} is not a regular file", path);
  if (st.st_nlink > 1) return Errorf("{} has more than one link", path);
  return {};
}

// Writes pem as the new file at path with mode (before the umask): into a fresh file
// created exclusively next to it (so no existing file or link is ever written through),
// then renamed into place, so that path holds either the old file or the whole new one.
// The errors of the two steps carry the file's kind ("cert", "key").
Error writePEMFile(const std::string& path, mode_t mode, const std::string& pem, std::string_view kind) {
  if (Error err = checkReplaceable(path)) return Errorf("failed to open {} file '{}' for writing: {}", kind, path, err);
  std::string temp = path + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));  // O_CREAT | O_EXCL, mode 0600
  if (fd.get() < 0) {
    const Error cause = sysError("open", temp, errno);
    return Errorf("failed to open {} file '{}' for writing: {}", kind, path, cause);
  }
  const mode_t umask = ::umask(0);
  ::umask(umask);
  Error err;
  if (::fchmod(fd.get(), mode & ~umask) != 0) {
    err = Errorf("failed to open {} file '{}' for writing: {}", kind, path, sysError("chmod", temp, errno));
  } else if (Error written = pem.empty() ? opensslError("PEM encoding failed") : writeAll(fd.get(), pem, temp)) {
    err = Errorf("failed to write {} data to '{}': {}", kind, path, written);
  } else if (::rename(temp.c_str(), path.c_str()) != 0) {
    err = Errorf("failed to write {} data to '{}': {}", kind, path, sysError("rename", temp, errno));
  }
  if (err) ::unlink(temp.c_str());
  return err;
}

}  // namespace

platform::Result<CertFiles> GenerateProvisionalCert(const std::string& certDir,
                                                    const std::vector<std::string>& hostnames) {
  ERR_clear_error();
  if (Error err = makeDirs(certDir)) return Errorf("failed to create cert directory '{}': {}", certDir, err);
  if (Error err = checkPrivateDir(certDir)) return Errorf("failed to create cert directory '{}': {}", certDir, err);
  const std::filesystem::path dir(certDir);
  CertFiles files{(dir / "provisional.crt").string(), (dir / "provisional.key").string()};

  PKeyPtr key(EVP_RSA_gen(2048));
  if (!key) return Errorf("failed to generate private key: {}", opensslError("RSA key generation failed"));

  const std::time_t now = std::time(nullptr);

  BignumPtr serial(BN_new());
  if (!serial || BN_rand(serial.get(), 128, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) {
    return Errorf("failed to generate serial number: {}", opensslError("random serial number failed"));
  }

  platform::Result<X509Ptr> cert = createCertificate(key.get(), serial.get(), now, hostnames);
  if (!cert) return Errorf("failed to create certificate: {}", cert.error());

  const std::string certPEM = pemText([&](BIO* b) { return PEM_write_bio_X509(b, cert->get()) == 1; });
  if (Error err = writePEMFile(files.certFile, 0666, certPEM, "cert")) return err;

  // The traditional form of an RSA key is PKCS #1 ("RSA PRIVATE KEY").
  const std::string keyPEM = pemText([&](BIO* b) {
    return PEM_write_bio_PrivateKey_traditional(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  if (Error err = writePEMFile(files.keyFile, 0600, keyPEM, "key")) return err;
  return files;
}

}  // namespace server
