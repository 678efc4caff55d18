/*
 * Gives QvCcNotebook wxWidgets run-time class information, so it can be created by name.
 */
#include "controls/notebook.h"

namespace corvada {

wxIMPLEMENT_DYNAMIC_CLASS(QvCcNotebook, wxNotebook);

}  // namespace corvada
