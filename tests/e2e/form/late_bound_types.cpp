// Each row of the late-bound table against the system's own declaration of its function: a row
// whose type differs from what the system declares (a parameter too few, a wrong width, another
// result) does not compile. The program is built against Windows 7's declarations, where these
// functions do not exist; this file alone declares the newest system before <windows.h> to see
// them. An enumeration the program passes as a plain int (a monitor's kind of resolution) is
// compared by its width.
#undef _WIN32_WINNT
#undef WINVER
#undef NTDDI_VERSION
#define _WIN32_WINNT 0x0A00
#define WINVER 0x0A00
#define NTDDI_VERSION 0x0A000000
#include <windows.h>
// After windows.h: these build on its types.
#include <oleacc.h>
#include <shellscalingapi.h>

#include <type_traits>

#include "shell/system_calls_win32.h"

namespace {

// A type as the call sees it: an enumeration as the signed integer of its width.
template <class T, bool = std::is_enum_v<T>>
struct Plain {
  using Type = T;
};
template <class T>
struct Plain<T, true> {
  using Type = std::make_signed_t<std::underlying_type_t<T>>;
};
template <class Function>
struct Call;
template <class Result, class... Parameters>
struct Call<Result (*)(Parameters...)> {
  using Type = typename Plain<Result>::Type (*)(typename Plain<Parameters>::Type...);
};

#define PARKANCHOR_SAME_TYPE(library, name, since, type)                         \
  static_assert(std::is_same_v<Call<type>::Type, Call<decltype(&::name)>::Type>, \
                "the late-bound row of " #name " differs from the system's declaration");
PARKANCHOR_LATE_BOUND(PARKANCHOR_SAME_TYPE)
#undef PARKANCHOR_SAME_TYPE

}  // namespace
