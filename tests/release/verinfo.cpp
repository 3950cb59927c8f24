// Reads an exe's version the way Windows does (GetFileVersionInfo, VerQueryValue) and the version
// of its own manifest (the first assemblyIdentity of resource RT_MANIFEST 1), one key=value a line:
//   fixed=1.3.0.0  product=1.3.0.0  FileVersion=1.3  ProductVersion=1.3  manifest=1.3.0.0
// and Comments=... when the version resource has comments (the project's addresses).
//
//   verinfo FILE      exit code 0, 1 when a piece is missing, 2 on bad usage
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Quad(DWORD high, DWORD low) {
  return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
         std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
}

// The version resource's fixed part and its strings, in the language it declares first.
bool PrintVersionResource(const char* file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  if (size == 0) {
    std::fprintf(stderr, "verinfo: GetFileVersionInfoSizeA failed (%lu)\n", GetLastError());
    return false;
  }
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(file, 0, size, data.data())) {
    std::fprintf(stderr, "verinfo: GetFileVersionInfoA failed (%lu)\n", GetLastError());
    return false;
  }
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    std::fprintf(stderr, "verinfo: no fixed file info\n");
    return false;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  std::printf("fixed=%s\n", Quad(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str());
  std::printf("product=%s\n", Quad(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());

  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) {
    std::fprintf(stderr, "verinfo: no translation table\n");
    return false;
  }
  const auto* translation = static_cast<const WORD*>(value);
  char block[64];
  std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation[0],
                translation[1]);
  bool complete = true;
  for (const char* key : {"FileVersion", "ProductVersion"}) {
    const std::string path = std::string(block) + key;
    if (VerQueryValueA(data.data(), path.c_str(), &value, &length) && length > 0) {
      std::printf("%s=%s\n", key, static_cast<const char*>(value));
    } else {
      std::fprintf(stderr, "verinfo: no %s string\n", key);
      complete = false;
    }
  }
  // Only a build given the project's web address carries it; absent is no fault.
  const std::string comments = std::string(block) + "Comments";
  if (VerQueryValueA(data.data(), comments.c_str(), &value, &length) && length > 0)
    std::printf("Comments=%s\n", static_cast<const char*>(value));
  return complete;
}

bool PrintManifestVersion(const char* file) {
  HMODULE module = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    std::fprintf(stderr, "verinfo: LoadLibraryExA failed (%lu)\n", GetLastError());
    return false;
  }
  std::string manifest;
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes != nullptr)
    manifest.assign(static_cast<const char*>(bytes), SizeofResource(module, found));
  FreeLibrary(module);

  const std::size_t identity = manifest.find("<assemblyIdentity");
  const std::size_t attribute = manifest.find(" version=\"", identity);
  if (identity == std::string::npos || attribute == std::string::npos) {
    std::fprintf(stderr, "verinfo: no manifest with an assemblyIdentity version\n");
    return false;
  }
  const std::size_t start = attribute + 10;
  std::printf("manifest=%s\n", manifest.substr(start, manifest.find('"', start) - start).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: verinfo FILE\n");
    return 2;
  }
  const bool resource = PrintVersionResource(argv[1]);
  const bool manifest = PrintManifestVersion(argv[1]);
  return resource && manifest ? 0 : 1;
}
