/*
 * Computes SHA-256 hex digests with OpenSSL's EVP interface, of a byte string or of a regular file
 * read in chunks. startDigest, addBytes and finishDigest wrap the three EVP steps and turn each
 * failure into a PlatformError naming the path. Context frees the EVP context on every exit.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "platform/file_data.h"
#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

Context startDigest(const std::filesystem::path& path) {
  Context context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw PlatformError("hash", path, "cannot start a SHA-256 digest");
  }
  return context;
}

void addBytes(EVP_MD_CTX* context, const void* bytes, size_t size,
              const std::filesystem::path& path) {
  if (EVP_DigestUpdate(context, bytes, size) != 1) {
    throw PlatformError("hash", path, "SHA-256 digest failed");
  }
}

std::string finishDigest(EVP_MD_CTX* context, const std::filesystem::path& path) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context, digest.data(), &size) != 1) {
    throw PlatformError("hash", path, "SHA-256 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int index = 0; index < size; ++index) {
    // Each digest byte becomes two lowercase hex digits, high nibble first: 0xA7 gives "a7".
    // SHA-256's 32 bytes give 64 characters.
    text += kHex[digest[index] >> 4];
    text += kHex[digest[index] & 0xf];
  }
  return text;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  // The empty path only names a failure in the error; nothing is read from it.
  Context context = startDigest("");
  addBytes(context.get(), bytes.data(), bytes.size(), "");
  return finishDigest(context.get(), "");
}

std::string sha256HexOfFile(const std::filesystem::path& path, const Advance& read) {
  int fd = openRegularFileForReading(path, FinalLink::refuse);
  try {
    Context context = startDigest(path);
    // Large enough that the digest, not the system calls, sets the pace.
    readChunks(fd, path, 256 * 1024, [&](std::string_view chunk) {
      addBytes(context.get(), chunk.data(), chunk.size(), path);
      // Progress reports bytes only, with files left at 0.
      if (read) read(0, chunk.size());
    });
    std::string digest = finishDigest(context.get(), path);
    ::close(fd);
    return digest;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace vesk::platform
