// A folder laid out as installed: the handler library, its host and the
// GNOME Files extension beside a program, here a fake one that records its
// arguments; with a sandbox of configuration and driver folders, a stored
// network printer and an extension folder of its own.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "engine/config_persistence.h"
#include "engine/printer_model.h"
#include "tests/common/scratch_dir.h"

namespace corvada {

inline constexpr char kUserSettingId[] = "8C1F3A52-0B7E-4E0A-9A43-2D6A1B0C9E11";

class HandlerFolder {
 public:
  // keepCupsServer: the queues of the CUPS server in use are listed too.
  explicit HandlerFolder(bool keepCupsServer = false) {
    namespace fs = std::filesystem;
    for (const char* folder : {"lib", "config", "config-dirs", "drivers", "records", "extensions", "files"})
      fs::create_directories(m_dir / folder);
    const std::pair<const char*, std::string> variables[] = {
        {"XDG_CONFIG_HOME", m_dir / "config"},
        {"XDG_CONFIG_DIRS", m_dir / "config-dirs"},
        {"CORVADA_DRIVER_DIR", m_dir / "drivers"},
        {"CORVADA_FAKE_PROGRAM_DIR", m_dir / "records"},
        {"CORVADA_NAUTILUS_EXTENSION_DIR", m_dir / "extensions"},
    };
    for (const auto& [name, value] : variables) setenv(name, value.c_str(), 1);
    // Nothing answers there: only stored network printers are listed.
    if (!keepCupsServer) setenv("CUPS_SERVER", "127.0.0.1:1", 1);
    for (const char* source : {VELTRIX_LIBRARY, SHELLEXT_HOST, NAUTILUS_EXTENSION})
      fs::copy_file(source, lib() + "/" + fs::path(source).filename().string());
  }

  const ScratchDir& dir() const { return m_dir; }
  std::string lib() const { return m_dir / "lib"; }
  std::string program() const { return lib() + "/Corvada Hot Folder"; }
  void InstallProgram(const char* source = FAKE_PROGRAM) {
    std::filesystem::copy_file(source, program(), std::filesystem::copy_options::overwrite_existing);
  }

  // A file below "files" with the given name.
  std::string File(const std::string& name) const { return m_dir.Write("files/" + name, "%PDF-1.4\n"); }

  // A stored network printer with plug-in file plugin (copied into the
  // driver folder), mask, and the default and one user setting. Its name
  // shows as "<name> / <address>".
  std::string StorePrinter(const std::u16string& name, const std::u16string& address, std::uint32_t mask,
                           const char* plugin = GENERIC_PJL_PLUGIN, std::uint32_t port = 9100,
                           const std::u16string& settingName = u"Two copies") {
    const std::string path = m_dir / ("drivers/" + std::filesystem::path(plugin).filename().string());
    std::filesystem::copy_file(plugin, path, std::filesystem::copy_options::skip_existing);
    PrinterEntryPtr printer =
        MakeNetworkPrinterEntry(PrinterIdentity(name, address, PrinterKind::Network), nullptr, u"tester",
                                port, 0, MacAddress{}, u"Generic PJL Printer");
    const std::uint8_t data[] = {'C', 'G', 'P', '1', 2, 0, 1, 0};
    const ByteBuffer driverData(data, sizeof data);
    printer->AddOrUpdateSetting(kUserSettingId, settingName, u"tester", driverData, SettingKind::User);
    printer->SetStoredPlugin(path, mask);
    m_printers.push_back(printer);
    if (!SavePrinters(m_printers)) return {};  // the caller then finds no printer
    return printer->GetIdentity().ToIdString();
  }

  // The argument vectors the fake program recorded, in no particular order.
  std::vector<std::vector<std::string>> Records() const {
    std::vector<std::vector<std::string>> records;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "records")) {
      if (entry.path().extension() != ".args") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      std::vector<std::string> args;
      std::string arg;
      for (char c : text.str()) {
        if (c == '\0') {
          args.push_back(arg);
          arg.clear();
        } else {
          arg += c;
        }
      }
      records.push_back(args);
    }
    std::sort(records.begin(), records.end());
    return records;
  }

  // Waits until the fake program recorded count starts.
  bool WaitForRecords(std::size_t count) const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Records().size() < count) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  ScratchDir m_dir;
  PrinterEntryList m_printers;
};

}  // namespace corvada
