// What the context menu shows, kept in memory and refreshed in the background:
// the printers with their named settings and file types, the language of the
// texts and the program to start. A file manager asks for its menu on every
// selection change on its user-interface thread, so a query only reads the
// latest model: it never reads a file, takes the settings lock or asks the
// print server.
//
// Two threads refresh it. One watches the folders of the settings file, the
// driver folder and the library's own folder (inotify) and reads the settings
// once per change. The other asks the print server for its queues every two
// seconds, each request with a time limit, and reads a queue's PPD only when
// the queue is new, the driver folder changed, or now and then to notice a
// new driver; a round that takes too long is abandoned. Either keeps the last
// model when its source does not answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/printer_model.h"
#include "shellext/com.h"

namespace corvada {

struct MenuModel {
  // As the program would list them; each plug-in is a record of its path and
  // of the file types the settings store for that printer, never loaded.
  PrinterEntryList printers;
  // The program beside the library; empty when it is missing or cannot be run.
  std::string program;
  std::uint64_t version = 0;
};
using MenuModelPtr = std::shared_ptr<const MenuModel>;

// Starts the refresh when it is not running.
void StartMenuModel();

// Stops the refresh, waiting at most limitMs for its threads to end; true when
// they did (the model is dropped then), false when one is still stuck in a
// wait of its own and the library must stay loaded.
bool StopMenuModel(int limitMs);

// The latest model; null until the settings were read once.
MenuModelPtr CurrentMenuModel();

// Waits at most timeoutMs until the settings were read once and the print
// server was asked once (answered or not).
bool WaitForFirstMenuRefresh(int timeoutMs);

// changed(context) is called on a refresh thread after each new model.
void AdviseMenuModel(MenuModelChanged changed, void* context);

std::uint64_t MenuModelVersion();

}  // namespace corvada
