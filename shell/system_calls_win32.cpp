// The window layer's table of system functions bound (system_calls.h), and the loader policy the
// late ones are found by: every library from the system folder, never from the exe's folder or the
// current one. Each function is asked of the resolver when the layer first calls it, so a start
// that needs no accessibility service loads no COM before the window is on the screen; the answers
// are forgotten when the resolver is replaced.
#include <windows.h>
// After windows.h: the accessibility headers build on its types.
#include <oleacc.h>

#include <array>
#include <cstring>
#include <iterator>

#include "shell/system_calls.h"
#include "shell/system_calls_win32.h"

namespace {

constexpr SystemCalls::Entry kEntries[] = {
#define PARKANCHOR_IMPORTED_ENTRY(library, name) {#library ".dll", #name, 0x0601, false},
#define PARKANCHOR_LATE_ENTRY(library, name, since, type) {#library ".dll", #name, since, true},
    PARKANCHOR_IMPORTED_CALLS(PARKANCHOR_IMPORTED_ENTRY)
        PARKANCHOR_LATE_BOUND(PARKANCHOR_LATE_ENTRY)
#undef PARKANCHOR_IMPORTED_ENTRY
#undef PARKANCHOR_LATE_ENTRY
};
constexpr std::size_t kCount = std::size(kEntries);

// The import of each imported row, read from the import slot when it is asked for (a test that
// wraps the program's own import slot before the layer first calls it is seen).
using Import = void* (*)();
constexpr Import kImports[] = {
#define PARKANCHOR_IMPORT(library, name) [] { return reinterpret_cast<void*>(&::name); },
    PARKANCHOR_IMPORTED_CALLS(PARKANCHOR_IMPORT)
#undef PARKANCHOR_IMPORT
};

struct Bound {
  SystemCalls::Resolver Resolver = &SystemCalls::Default;
  unsigned Binding = 0;
  std::array<void*, kCount> Found{};
  std::array<bool, kCount> Asked{};
};
Bound Table;

// LoadLibraryEx's flag for the system folder alone; the Windows 7 declarations lack it.
constexpr DWORD kSearchSystemFolder = 0x00000800;

// The system folder's copy of a library. Where the loader does not know the flag (a Windows 7
// without its loader update refuses it as an invalid parameter), by the folder's full path, with
// the library's own dependencies searched from there too.
HMODULE LoadFromSystemFolder(const char* library) {
  HMODULE module = System::LoadLibraryExA(library, nullptr, kSearchSystemFolder);
  if (module != nullptr || System::GetLastError() != ERROR_INVALID_PARAMETER) return module;
  char path[MAX_PATH];
  const UINT folder = System::GetSystemDirectoryA(path, MAX_PATH);
  const std::size_t name = std::strlen(library);
  if (folder == 0 || folder + 1 + name >= MAX_PATH) return nullptr;
  path[folder] = '\\';
  std::memcpy(path + folder + 1, library, name + 1);
  return System::LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

namespace SystemCalls {

void* Function(Id id) {
  const auto i = static_cast<std::size_t>(id);
  if (!Table.Asked[i]) {
    void* found = Table.Resolver(kEntries[i].Library, kEntries[i].Name);
    // An imported function is always there; nullptr for one is the import.
    if (found == nullptr && !kEntries[i].Late) found = kImports[i]();
    Table.Found[i] = found;
    Table.Asked[i] = true;
  }
  return Table.Found[i];
}

std::span<const Entry> Entries() { return kEntries; }

void* Default(const char* library, const char* name) {
  for (std::size_t i = 0; i < kCount; ++i)
    if (!kEntries[i].Late && std::strcmp(kEntries[i].Name, name) == 0) return kImports[i]();
  return LoadAndFind(library, name);
}

void* LoadAndFind(const char* library, const char* name) {
  HMODULE module = LoadFromSystemFolder(library);
  return module != nullptr ? reinterpret_cast<void*>(System::GetProcAddress(module, name))
                           : nullptr;
}

void SearchSystemFolderOnly() {
  if (const auto limit = System::SetDefaultDllDirectories()) limit(kSearchSystemFolder);
}

unsigned Binding() { return Table.Binding; }

Resolver SetResolver(Resolver resolver) {
  const Resolver previous = Table.Resolver;
  const unsigned binding = Table.Binding + 1;
  Table = Bound{};
  Table.Resolver = resolver != nullptr ? resolver : &Default;
  Table.Binding = binding;
  return previous;
}

}  // namespace SystemCalls
