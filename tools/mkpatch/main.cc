// mkpatch DIR [options]: writes the MANIFEST of a package folder and signs it.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "mkpatch/sign_package.h"
#include "tools/out_of_memory.h"
#include "trust/minisign.h"

namespace {

// Parses one package folder and the -s, -t and -l options, then writes DIR/MANIFEST through
// mkpatch::WriteManifest. Only when a secret key path is given does it read that key and sign the
// manifest with SignManifest. The manifest is written before the key is read, so an unreadable or
// encrypted key still leaves a fresh unsigned MANIFEST behind and exits 1. Status 2 covers each
// usage error, and 1 each failure of writing, reading or signing.
constexpr char kUsage[] =
    "usage: mkpatch DIR [-s SECRET_KEY] [-t TRUSTED_COMMENT] [-l]\n"
    "  Writes DIR/MANIFEST: one line \"<sha256 hex>  <size>  <path>\" for every regular file of\n"
    "  the package folder DIR (a link in the folder is an error).\n"
    "  -s SECRET_KEY       also sign it into DIR/MANIFEST.minisig with this minisign secret key\n"
    "                      (a key made with `minisign -G -W`, stored without password)\n"
    "  -t TRUSTED_COMMENT  the signature's trusted comment (default: timestamp and file name)\n"
    "  -l                  legacy signature (\"Ed\", over the file) instead of prehashed (\"ED\")\n"
    "  --help              this text\n"
    "A key with a password: run mkpatch without -s, then sign with\n"
    "  minisign -S -s SECRET_KEY -m DIR/MANIFEST\n"
    "and check with\n"
    "  minisign -V -p PUBLIC_KEY -m DIR/MANIFEST\n"
    "Exit status: 0 done, 1 failed, 2 usage error, 23 out of memory.\n";

// Returns the status instead of exiting, and main returns it.
int UsageError(const char* what) {
  std::fprintf(stderr, "mkpatch: %s (mkpatch --help shows the usage)\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) try {
  std::string dir, keyPath, comment;
  bool prehashed = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Arguments are checked in order, so an error before --help is reported and exits first, and
    // the --help after it is never reached.
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "-s" || a == "-t") {
      // Both options take the next argument, and when one is given twice the later value wins.
      if (i + 1 >= argc) return UsageError((a + " needs a value").c_str());
      (a == "-s" ? keyPath : comment) = argv[++i];
    } else if (a == "-l") {
      prehashed = false;
    } else if (!a.empty() && a[0] == '-') {
      // A lone "-" also ends up here as an unknown option.
      return UsageError(("unknown option " + a).c_str());
    } else if (dir.empty()) {
      dir = a;
    } else {
      return UsageError("one package folder only");
    }
  }
  if (dir.empty()) return UsageError("no package folder given");
  if (std::string err = mkpatch::WriteManifest(dir); !err.empty()) {
    std::fprintf(stderr, "mkpatch: %s\n", err.c_str());
    return 1;
  }
  std::printf("wrote %s/MANIFEST\n", dir.c_str());
  // Without a key the run succeeds with an unsigned manifest and prints the command for signing it
  // by hand.
  if (keyPath.empty()) {
    std::printf("not signed; sign it with: minisign -S -s SECRET_KEY -m %s/MANIFEST\n", dir.c_str());
    return 0;
  }
  std::string key;
  if (std::string err = mkpatch::ReadWhole(keyPath, key); !err.empty()) {
    std::fprintf(stderr, "mkpatch: %s\n", err.c_str());
    return 1;
  }
  if (std::string err = mkpatch::SignManifest(dir, key, comment, prehashed); !err.empty()) {
    // A password-protected key cannot be used here, so the message names the minisign command that
    // can sign with it.
    if (err == trust::kEncryptedKey)
      std::fprintf(stderr,
                   "mkpatch: %s: %s; sign with: minisign -S -s %s -m %s/MANIFEST\n"
                   "(or make a key without password: minisign -G -W)\n",
                   keyPath.c_str(), err.c_str(), keyPath.c_str(), dir.c_str());
    else
      std::fprintf(stderr, "mkpatch: %s: %s\n", keyPath.c_str(), err.c_str());
    return 1;
  }
  std::printf("wrote %s/MANIFEST.minisig\n", dir.c_str());
  return 0;
} catch (const std::bad_alloc&) {
  return tools::OutOfMemory("mkpatch");
}
