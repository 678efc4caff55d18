/*
 * Builds the dialogs' view of the application; null gives an empty one.
 */
#include "app/dialog_app.h"

#include "app/dravo_app.h"

DialogApp DialogAppOf(DravoApp* app) {
  if (!app) return {};
  return {app, app, &app->GetTranslations()};
}
