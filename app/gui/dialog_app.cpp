/*
 * Splits the application object into the parts its dialogs use.
 */
#include "app/gui/dialog_app.h"

#include "app/gui/dravo_app.h"

namespace corvada {

DialogApp DialogAppOf(DravoApp* app) {
  if (!app) return {};
  return {app, app, &app->GetTranslations()};
}

}  // namespace corvada
