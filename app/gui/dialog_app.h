// What the program's dialogs need of the application object: its core (the
// printers and hot folders), the services of the dialog bases and the window
// translation registry. Tests hand in their own.
#pragma once

namespace corvada {

class AppServices;
class DravoApp;
class DravoAppCore;
class TranslationRegistry;

struct DialogApp {
  DravoAppCore* core = nullptr;
  AppServices* services = nullptr;
  TranslationRegistry* translations = nullptr;
  bool IsComplete() const { return core && services && translations; }
};

// The application object's parts; all null for null.
DialogApp DialogAppOf(DravoApp* app);

}  // namespace corvada
