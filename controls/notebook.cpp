#include "controls/notebook.h"

wxIMPLEMENT_DYNAMIC_CLASS(QvCcNotebook, wxNotebook);
