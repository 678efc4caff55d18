// What the main window's tests share: a host over an application core of the
// test's own and helpers that find and open printers-list rows.
#pragma once

#include <gtest/gtest.h>
#include <wx/xrc/xmlres.h>

#include <string>
#include <string_view>

#include "app/gui/dravo_app_core.h"
#include "app/gui/main_dialog.h"
#include "app/gui/translation_registry.h"
#include "common/system_services.h"
#include "common/text.h"
#include "controls/control_xml_handlers.h"
#include "controls/list_events.h"
#include "controls/xrc_resources.h"
#include "tests/support/private_cupsd.h"

namespace corvada {

namespace {

class TestHost : public MainWindowHost {
 public:
  TestHost() : core(nullptr) {}
  DravoAppCore& GetAppCore() override { return core; }
  TranslationRegistry& GetTranslations() override { return registry; }
  void EndProgram() override { ++ended; }
  bool IsTrayAvailable() const override { return tray; }

  DravoAppCore core;
  TranslationRegistry registry;
  int ended = 0;
  bool tray = false;
};

ByteBuffer Bytes(std::string_view text) {
  ByteBuffer buffer;
  buffer.Assign(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return buffer;
}

std::u16string Me() { return Utf8ToWide(GetCurrentUserName()); }

// The print server and the window's resources, as the program sets them up.
void SetUpMainWindowTests() {
  ASSERT_TRUE(UsePrivateCupsd());
  wxXmlResource::Get()->InitAllHandlers();
  InsertControlXmlHandlers();
  RegisterDialogResources();
  RegisterBitmapResources();
}

// The row of a printer or setting identifier, or -1.
int PrinterRowOf(PrinterList* list, const std::string& id) {
  for (int row = 0; row < list->GetRowCount(); ++row) {
    const ListRowData* data = list->FindRowData(row);
    if (data &&
        (data->settingIdentity == id || (data->settingIdentity.empty() && data->printerIdentity == id))) {
      return row;
    }
  }
  return -1;
}

// Opens a printer row as a click on its expander does.
void ExpandPrinterRow(PrinterList* list, int row) {
  list->SetCellChecked(row, 0, true);
  QvCcListEvent toggled(EVT_QVCC_LIST_CHECK_TOGGLED, row, 0);
  toggled.SetEventObject(list);
  list->ProcessWindowEvent(toggled);
}

}  // namespace

}  // namespace corvada
