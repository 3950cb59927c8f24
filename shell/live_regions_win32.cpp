// The live regions of the Win32 window layer: a label is a polite live region for screen readers,
// which announce its new text when the status changes. The annotation service is COM, whose two
// functions come from the late rows of the table (imported, they would load COM into every start);
// it is made when the form is first on the screen, and a system without it shows the labels all
// the same, only not announced by themselves.
#include <windows.h>
// After windows.h: the accessibility headers build on its types.
#include <oleacc.h>

#include "shell/system_calls_win32.h"
#include "shell/window_layer_win32.h"

namespace WindowLayer {

namespace {

// Dynamic annotation of a window's accessible properties, and the live-setting property that
// makes a control a live region; the numbers are the system's published identifiers.
constexpr CLSID kAccPropServicesClass = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID kAccPropServicesInterface = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr GUID kLiveSettingProperty = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kLivePolite = 1;

bool ServicesTried = false;
unsigned ServicesBinding = 0;  // the table's binding the service was made from
IAccPropServices* Services = nullptr;

// The live-region annotation service, made on first need, and made anew once the table answers
// from another resolver. nullptr where COM or the service is missing: the label is then still
// read on demand, only not announced by itself.
IAccPropServices* AnnotationServices() {
  if (ServicesTried && ServicesBinding == SystemCalls::Binding()) return Services;
  if (Services != nullptr) Services->Release();
  Services = nullptr;
  ServicesTried = true;
  ServicesBinding = SystemCalls::Binding();
  const auto initialize = System::CoInitializeEx();
  const auto create = System::CoCreateInstance();
  if (initialize == nullptr || create == nullptr) return nullptr;
  initialize(nullptr, COINIT_APARTMENTTHREADED);  // one made before ours serves too
  void* found = nullptr;
  if (FAILED(create(kAccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER, kAccPropServicesInterface,
                    &found)))
    found = nullptr;
  Services = static_cast<IAccPropServices*>(found);
  return Services;
}

}  // namespace

// Marks the control a polite live region: screen readers announce its changes when the user is
// not busy, without moving the focus. Where the system does not know the property, nothing
// changes.
void MarkLiveRegion(HWND control) {
  IAccPropServices* services = AnnotationServices();
  if (services == nullptr) return;
  VARIANT polite{};
  polite.vt = VT_I4;
  polite.lVal = kLivePolite;
  services->SetHwndProp(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                        kLiveSettingProperty, polite);
}

// The annotation lives outside the control; it goes before the control does. A control never
// marked (its form never shown) has none, and the service is not made for it.
void UnmarkLiveRegion(HWND control) {
  if (System::GetPropA(System::GetParent(control), kLiveProperty) == nullptr) return;
  IAccPropServices* services = AnnotationServices();
  if (services == nullptr) return;
  MSAAPROPID properties[] = {kLiveSettingProperty};
  services->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, properties, 1);
}

}  // namespace WindowLayer
