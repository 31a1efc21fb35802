/*
 * Turns the installation's [Security] "Key" into an AES-256 key and uses it to encrypt text into
 * uppercase hexadecimal and to decrypt such text back. LoadInstallationKey reads the setting and
 * builds the key through AesKey::FromHex. EncryptToHex and DecryptFromHex both run one
 * whole-buffer AES-256-CBC pass in Crypt with the fixed IV kZeroIv. Copies of the key text and of
 * decrypted plain text are wiped with OPENSSL_cleanse once they are no longer needed.
 */
#include "tq/aes_crypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "tq/installation.h"

namespace tq {

const char* AesErrorText(AesError error) {
  switch (error) {
    case AesError::None: return "no error";
    case AesError::KeyMissing: return "the installation has no encryption key ([Security] \"Key\" in Installation.ini)";
    case AesError::KeyUnreadable: return "the installation's encryption key cannot be read (Installation.ini cannot be read)";
    case AesError::KeyMalformed: return "the installation's encryption key is not 64 hexadecimal digits ([Security] \"Key\" in Installation.ini)";
    case AesError::NotHex: return "the stored text is not hexadecimal";
    case AesError::BadCipherText: return "the stored text does not decrypt under the installation's key";
    case AesError::CipherFailure: return "the cipher library failed";
  }
  return "unknown error";
}

namespace {

// Gives 0 to 15 for a digit of either case and -1 for any other character, which makes FromHexText
// refuse the whole text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two digits make one byte, high digit first: "0aFF" gives {0x0A, 0xFF}. An odd length or a
// non-digit gives nullopt, and "" gives an empty vector.
std::optional<std::vector<unsigned char>> FromHexText(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return out;
}

// Uppercase, high half first: the byte 0x3C gives "3C".
std::string ToHexText(const unsigned char* p, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

constexpr unsigned char kZeroIv[16] = {};

// One whole-buffer pass of AES-256-CBC; nullopt when the library refuses
// (on decryption: bad padding, i.e. another key).
std::optional<std::vector<unsigned char>> Crypt(const AesKey& key, const unsigned char* in,
                                                size_t n, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), kZeroIv,
                        encrypt ? 1 : 0) != 1)
    return std::nullopt;
  // Padding adds at most one 16-byte block, so n + 16 bytes hold the update and final output
  // together; the vector is cut to len + tail afterwards.
  std::vector<unsigned char> out(n + 16);
  int len = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &len, in, static_cast<int>(n)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + len, &tail) != 1) {
    // Plain text written before a decryption fails is wiped before the buffer is dropped.
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

}  // namespace

AesKey::~AesKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

std::optional<AesKey> AesKey::FromHex(const std::string& hex) {
  // 64 digits give the 32 bytes an AES-256 key takes; any other length is refused before decoding.
  if (hex.size() != 64) return std::nullopt;
  auto bytes = FromHexText(hex);
  if (!bytes) return std::nullopt;
  AesKey key;
  std::copy(bytes->begin(), bytes->end(), key.bytes_.begin());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

AesKeyResult LoadInstallationKey(const InstallationSettings& installation) {
  std::string hex = installation.Get("Security", "Key", "");
  // An empty key counts as unreadable rather than missing when the installation reports a read
  // failure, so the message points at the file and not at the setting.
  if (hex.empty() && !installation.ReadFailure().empty()) return {std::nullopt, AesError::KeyUnreadable};
  if (hex.empty()) return {std::nullopt, AesError::KeyMissing};
  auto key = AesKey::FromHex(hex);
  OPENSSL_cleanse(hex.data(), hex.size());
  if (!key) return {std::nullopt, AesError::KeyMalformed};
  return {std::move(key), AesError::None};
}

AesResult EncryptToHex(const AesKey& key, const std::string& plain) {
  auto out = Crypt(key, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), true);
  if (!out) return {std::nullopt, AesError::CipherFailure};
  return {ToHexText(out->data(), out->size()), AesError::None};
}

AesResult DecryptFromHex(const AesKey& key, const std::string& hex) {
  auto bytes = FromHexText(hex);
  if (!bytes) return {std::nullopt, AesError::NotHex};
  // CBC cipher text is whole 16-byte blocks and at least one block, so "" or a 20-byte text is
  // refused before the cipher runs.
  if (bytes->empty() || bytes->size() % 16 != 0) return {std::nullopt, AesError::BadCipherText};
  auto out = Crypt(key, bytes->data(), bytes->size(), false);
  if (!out) return {std::nullopt, AesError::BadCipherText};
  std::string plain(out->begin(), out->end());
  OPENSSL_cleanse(out->data(), out->size());
  return {std::move(plain), AesError::None};
}

}  // namespace tq
