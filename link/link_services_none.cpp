// Hosts other than Windows have no bridge to talk to.
#include "link/link_services.h"

LinkServices& SystemLinkServices() {
  static NoServerServices services;
  return services;
}
