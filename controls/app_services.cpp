#include "controls/app_services.h"

namespace corvada {

namespace {
// Read and written on the GUI thread only.
AppServices* g_appServices = nullptr;
}  // namespace

AppServices* SetAppServices(AppServices* services) {
  AppServices* previous = g_appServices;
  g_appServices = services;
  return previous;
}

AppServices* GetAppServices() { return g_appServices; }

}  // namespace corvada
