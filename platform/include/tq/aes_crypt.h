#pragma once
// AES-256-CBC with a zero IV and PKCS#7 padding, as the stored FTP password
// uses it: cipher text as upper-case hexadecimal, two digits per byte.
#include <array>
#include <optional>
#include <string>

namespace tq {

class InstallationSettings;

enum class AesError {
  None,
  KeyMissing,    // Installation.ini has no [Security] "Key"
  KeyUnreadable, // Installation.ini is there but cannot be read
  KeyMalformed,  // not 64 hexadecimal digits
  NotHex,        // cipher text is not whole bytes of hexadecimal digits
  BadCipherText, // wrong length or padding: not made with this key
  CipherFailure, // the cipher library refused the operation
};

const char* AesErrorText(AesError error);

// A 256-bit key; wiped when it goes out of scope.
class AesKey {
 public:
  AesKey() = default;
  ~AesKey();
  AesKey(const AesKey& other) = default;
  AesKey& operator=(const AesKey& other) = default;
  const unsigned char* data() const { return bytes_.data(); }

  // 64 hexadecimal digits, either case.
  static std::optional<AesKey> FromHex(const std::string& hex);

 private:
  std::array<unsigned char, 32> bytes_{};
};

struct AesKeyResult {
  std::optional<AesKey> key;
  AesError error = AesError::None;
};

// The installation's key, [Security] "Key" of Installation.ini.
AesKeyResult LoadInstallationKey(const InstallationSettings& installation);

struct AesResult {
  std::optional<std::string> text;  // hex for Encrypt, plain bytes for Decrypt
  AesError error = AesError::None;
};

AesResult EncryptToHex(const AesKey& key, const std::string& plain);
AesResult DecryptFromHex(const AesKey& key, const std::string& hex);

}  // namespace tq
